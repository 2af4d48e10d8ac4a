#pragma once
// Helpers of the backup tests: recordings parsed straight from a card image, a backup job run
// the way the facade runs it, and what ffprobe and the project's reader find in the files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../recsim/RecsimTestHelpers.h"
#include "../JobTestSupport.h"
#include "base/LittleEndian.h"
#include "base/Notification.h"
#include "container/reader/YQAVICodec.h"
#include "jobs/CSourceBoxCtx.h"

namespace qrn::test {

// A recording as the card holds it, parsed straight from the image.
struct CardChunk {
    std::string tag;
    int64_t at = 0;  // byte address of the chunk header on the card
    uint32_t size = 0;
};
struct CardRecording {
    int64_t start = 0;
    int64_t indexAt = 0;            // byte address of the index sector
    std::vector<CardChunk> chunks;  // in index order
    std::vector<uint8_t> gps, gsensor;
};

inline std::vector<uint8_t> CardArea(const std::string& image, int64_t at, uint32_t headerBytes) {
    const std::vector<uint8_t> head = ReadRange(image, at, 512);
    if (head.size() < 8) return {};
    const uint32_t count = GetLE32(&head[4]);
    if (count == 0 || count > 0x8000 - headerBytes) return {};
    return ReadRange(image, at + headerBytes, count);
}

// The first `count` recordings of the card (the formatter's other entries are empty regions).
inline std::vector<CardRecording> ReadCardRecordings(const std::string& image, std::size_t count) {
    std::vector<CardRecording> recordings;
    for (const int64_t start : RegionStarts(image)) {
        if (recordings.size() == count) break;
        CardRecording r;
        r.start = start;
        const std::vector<uint8_t> header = ReadRange(image, start, 512);
        r.indexAt = start + 500 + GetLE32(&header[504]);
        const std::vector<uint8_t> head = ReadRange(image, r.indexAt, 16);
        const std::vector<uint8_t> index = ReadRange(image, r.indexAt + 16, GetLE32(&head[12]));
        for (const IndexEntry& e : ParseIndex(index.data(), index.size()))
            r.chunks.push_back({e.tag, start + 508 + e.offset, e.size});
        r.gps = CardArea(image, start + 0x7FF8000, 8);
        r.gsensor = CardArea(image, start + 0x7FF0000, 8);
        recordings.push_back(std::move(r));
    }
    return recordings;
}

inline uint32_t VideoChunks(const CardRecording& r) {
    return static_cast<uint32_t>(
        std::count_if(r.chunks.begin(), r.chunks.end(), [](const CardChunk& c) { return c.tag == "00dc"; }));
}

// What ffprobe says of one stream, every frame counted.
inline std::map<std::string, std::string> Probe(const std::string& file, const std::string& stream) {
    return ProbeStream(
        file, stream,
        "codec_name,width,height,sample_rate,channels,sample_fmt,nb_frames,nb_read_frames,duration");
}

// What the project's own reader finds in a backup file.
struct BackupFileContents {
    bool opened = false;
    uint32_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> audio;
    std::vector<uint8_t> header, gps, gsensor, iq;
    std::array<uint8_t, 7> gsensorHeader{};
};

inline BackupFileContents ReadBackupFile(const std::string& path) {
    BackupFileContents c;
    YQAVICodec codec;
    if (codec.AVIDec::Open(path, true) != 0) return c;
    c.opened = true;
    c.width = codec.GetVideoFormat()->width;
    c.height = codec.GetVideoFormat()->height;
    VideoFrameRecord* frame = nullptr;
    while (codec.ReadVideo(&frame, 0)) c.frames.emplace_back(frame->Data(), frame->Data() + frame->dataSize);
    if (frame != nullptr) codec.ReleaseVideo(frame);
    // The sound through a reader of its own, from the first chunk on.
    YQAVICodec sound;
    if (sound.AVIDec::Open(path, true) != 0) return c;
    std::unique_ptr<AudioFrameRecord> audio;
    while (sound.ReadAudio(audio))
        c.audio.emplace_back(audio->data.data(), audio->data.data() + audio->dataSize);
    sound.ReleaseAudio(audio);
    sound.AVIDec::Close();
    c.header = codec.ReadHeader();
    c.gps = codec.ReadGpsData();
    c.gsensor = codec.ReadGSensorData(&c.gsensorHeader);
    c.iq = codec.ReadIqData(nullptr);
    codec.AVIDec::Close();
    return c;
}

inline recsim::CardImageSpec Card(int recordings, int width, int height, int seconds, int fps = 5) {
    recsim::CardImageSpec spec;
    spec.recordings = recordings;
    spec.recording.width = width;
    spec.recording.height = height;
    spec.recording.seconds = seconds;
    spec.recording.fps = fps;
    return spec;
}

struct JobOutcome {
    bool ended = false;
    std::vector<std::pair<uint32_t, int64_t>> events;
    std::vector<int32_t> messages;
    std::vector<std::string> written;  // the worker's WrittenFiles()
    std::vector<std::string> partial;  // and PartialFiles()
    std::vector<uint32_t> Numbers() const {
        std::vector<uint32_t> n;
        for (const auto& e : events) n.push_back(e.first);
        return n;
    }
    std::size_t Count(uint32_t number) const {
        const auto n = Numbers();
        return static_cast<std::size_t>(std::count(n.begin(), n.end(), number));
    }
    bool Done() const { return Count(UM_JOB_DONE) == 1 && Count(UM_JOB_ERROR) == 0; }
    bool Failed() const {
        return Count(UM_JOB_DONE) == 0 &&
               std::count(events.begin(), events.end(),
                          std::make_pair(uint32_t{UM_JOB_ERROR}, int64_t{-9})) == 1;
    }
};

// Runs one backup job the way the facade does and waits for its end.
inline JobOutcome RunBackup(const std::string& card, std::vector<JobGroup> groups, int splitMode,
                            std::function<void(uint32_t)> onEvent = {}) {
    TestJobNotifier notifier;
    notifier.onEvent = std::move(onEvent);
    JobOutcome outcome;
    {
        CSourceBoxCtx worker(&notifier);
        worker.SetCardDrive(DriveNumberOf(card));
        worker.SetGroupJob(std::move(groups), AVI_EVENT_RECORD_BY_GROUP);
        worker.SetSplitMode(splitMode);
        if (!worker.Start()) {
            ADD_FAILURE() << "the backup did not start";
            return outcome;
        }
        outcome.ended = notifier.WaitForEnd();
        worker.Stop(-1);
        outcome.written = worker.WrittenFiles();
        outcome.partial = worker.PartialFiles();
    }
    outcome.events = notifier.Events();
    outcome.messages = notifier.Messages();
    return outcome;
}

inline JobGroup Group(const std::string& output, int skip, int take) {
    JobGroup g;
    g.skip = skip;
    g.take = take;
    g.outputPath = output;
    return g;
}

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Bytes the file system holds for a file, reserved room past its end included.
inline int64_t AllocatedBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_blocks) * 512 : -1;
}

// Writes bytes into a card image in place.
inline bool PatchImage(const std::string& image, int64_t at, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), at);
    ::close(fd);
    return written == static_cast<ssize_t>(bytes.size());
}

inline std::vector<uint8_t> LE32Bytes(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    PutLE32(bytes.data(), value);
    return bytes;
}

}  // namespace qrn::test
