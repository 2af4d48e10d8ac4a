// Runs the backup job on a card whose one recording has its header, movie data and index from
// the input (see FuzzCardImage.h for the input's form) and checks the backup against the card:
//  - the job ends as done, or fails before it opened its file (an output it cannot open: a
//    header of no valid picture size). The image ends where the recording's region does, so a
//    read past the recording would fail it after that;
//  - it wrote one complete file, and the project's reader opens it;
//  - the file holds no more video frames than the index has entries, and its header says how
//    many it holds;
//  - every frame is the data of a "00dc" chunk that an index entry names, in index order, read
//    from sectors before the side-data areas, padded with zeros to whole words (and cut, as the
//    reader cuts a frame longer than width x height x 3 bytes); or the frame before it again (a
//    repeated entry).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCardImage.h"
#include "FuzzCheck.h"
#include "FuzzJobNotifier.h"
#include "FuzzLengthFlags.h"
#include "base/LittleEndian.h"
#include "container/reader/YQAVICodec.h"
#include "container/reader/YQAviHeader.h"
#include "container/reader/YQCardAVICodec.h"
#include "jobs/CSourceBoxCtx.h"
#include "jobs/JobGroup.h"

namespace {

using namespace qrn;

void Fail(const char* what) {
    fuzz::Fail("fuzz_card_backup", what);
}

constexpr int64_t kChunksEnd = YQCardAVICodec::kIqAreaAddr;
constexpr uint32_t kUnitBytes = 16;

fuzz::FuzzCardImage& Card() {
    static fuzz::FuzzCardImage card("card_backup", [] {
        recsim::RecordingSpec recording;
        // Small frames: painting full-size ones would take most of each run.
        recording.width = 160;
        recording.height = 96;
        recording.fps = 4;
        recording.seconds = 2;
        return recording;
    }());
    return card;
}

struct BackupFile {
    bool opened = false;
    uint64_t frameCapacity = 0;  // the reader cuts longer frames to this many bytes
    std::vector<std::vector<uint8_t>> frames;
    uint32_t headerFrames = 0;
};

BackupFile ReadBackup(const std::string& path) {
    BackupFile file;
    YQAVICodec codec;
    if (codec.AVIDec::Open(path, true) != 0) return file;
    file.opened = true;
    file.frameCapacity = uint64_t{codec.GetVideoFormat()->width} * codec.GetVideoFormat()->height * 3;
    VideoFrameRecord* frame = nullptr;
    while (codec.ReadVideo(&frame, 0))
        file.frames.emplace_back(frame->Data(), frame->Data() + frame->dataSize);
    if (frame != nullptr) codec.ReleaseVideo(frame);
    const std::vector<uint8_t> header = codec.ReadHeader();
    if (header.size() >= YQAviHeader::kTotalFramesOffset + 4u)
        file.headerFrames = GetLE32(&header[YQAviHeader::kTotalFramesOffset]);
    codec.AVIDec::Close();
    return file;
}

// The index as the card holds it: where it lies and how many 16-byte units it may have (its
// head's byte count, cut at the side data); no units when the header names no place for it.
struct CardIndex {
    int64_t at = 0;
    uint64_t units = 0;
};

CardIndex IndexOf(const std::vector<uint8_t>& head) {
    if (std::memcmp(head.data(), "RIFF", 4) != 0) return {};
    const int64_t at = YQCardAVICodec::kMovieListAddr + GetLE32(&head[YQCardAVICodec::kMovieListSizeAddr]);
    if (at % kSectorSize != 0 || at + kSectorSize > kChunksEnd) return {};
    const uint32_t bytes = GetLE32(&Card().Read(at, kUnitBytes)[12]);
    const auto room = static_cast<uint64_t>(kChunksEnd - at - kUnitBytes);
    return {at, std::min<uint64_t>(bytes, room) / kUnitBytes};
}

// Whether `frame` is the data of the chunk that `unit` names, as the backup may copy it and the
// reader returns it: cut to `capacity` bytes.
bool IsChunkOf(const std::vector<uint8_t>& frame, const uint8_t* unit, uint64_t capacity) {
    const int64_t at = YQCardAVICodec::kMovieListAddr + 8 + GetLE32(unit + 8);
    const uint32_t size = GetLE32(unit + 12);
    const int64_t readEnd = at + ((int64_t{size} >> 9) + 2) * kSectorSize;
    if (at % kSectorSize != 0 || readEnd > kChunksEnd ||
        frame.size() != std::min(capacity, (uint64_t{size} + 3) & ~uint64_t{3}))
        return false;
    const auto data = std::min<std::size_t>(size, frame.size());
    const std::vector<uint8_t> chunk = Card().Read(at, 8 + data);
    return std::memcmp(chunk.data(), "00dc", 4) == 0 &&
           std::equal(chunk.begin() + 8, chunk.end(), frame.begin()) &&
           std::all_of(frame.begin() + static_cast<std::ptrdiff_t>(data), frame.end(),
                       [](uint8_t b) { return b == 0; });
}

void CheckFrames(const BackupFile& file, const CardIndex& index) {
    if (file.frames.size() > index.units) Fail("more frames than the index has entries");
    if (file.headerFrames != file.frames.size()) Fail("the header's frame count differs from the frames");
    // The units are read a block at a time as the walk gets to them.
    std::vector<uint8_t> block;
    uint64_t blockFirst = 0, next = 0;
    const uint64_t unitsPerBlock = 4096;
    const auto unit = [&](uint64_t u) {
        if (block.empty() || u < blockFirst || u >= blockFirst + unitsPerBlock) {
            blockFirst = u - u % unitsPerBlock;
            block = Card().Read(index.at + blockFirst * kUnitBytes, unitsPerBlock * kUnitBytes);
        }
        return block.data() + (u - blockFirst) * kUnitBytes;
    };
    for (std::size_t f = 0; f < file.frames.size(); ++f) {
        if (f > 0 && file.frames[f] == file.frames[f - 1]) continue;
        bool found = false;
        // Unit 0 is the index's head; the entries follow it.
        while (!found && next < index.units)
            found = IsChunkOf(file.frames[f], unit(1 + next++), file.frameCapacity);
        if (!found) Fail("a frame is no chunk that the index names in order");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qrn::fuzz::AllowWholeInputs(argc, argv, Card().Pristine().size() + 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::FuzzCardImage& card = Card();
    const std::vector<uint8_t> head = card.WriteInput(data, size);

    static fuzz::FuzzJobNotifier notifier;
    // One worker for the process: it allocates its chunk buffers once.
    static CSourceBoxCtx worker(&notifier);
    static const std::string output =
        fuzz::FuzzCardImage::TempBase() + "/qrn-fuzz-backup-" + std::to_string(::getpid());
    notifier.Clear();
    JobGroup group;
    group.take = 1;
    group.outputPath = output;
    worker.SetCardDrive(card.Drive());
    worker.SetSplitMode(CSourceBoxCtx::kSplitNone);
    worker.SetGroupJob({group}, AVI_EVENT_RECORD_BY_GROUP);
    if (!worker.Start()) {
        // Only a header that no longer begins a recording keeps it off the job list.
        if (std::memcmp(head.data(), "RIFF", 4) == 0) Fail("the backup did not start");
        card.Restore();
        return 0;
    }
    notifier.WaitForEnd();
    worker.Stop(-1);
    const std::vector<std::string> written = worker.WrittenFiles();
    const std::vector<std::string> partial = worker.PartialFiles();
    const auto removeOutputs = [&] {
        for (const std::string& path : written) ::unlink(path.c_str());
        for (const std::string& path : partial) ::unlink(path.c_str());
    };

    if (notifier.Failed() + notifier.Done() != 1) {
        removeOutputs();
        Fail("the backup did not end once");
    }
    if (notifier.Failed() != 0) {
        // Documented for an output that cannot be opened (a header of no valid picture size),
        // which leaves no file; a failure after the file was opened leaves its ".partial".
        removeOutputs();
        if (!written.empty() || !partial.empty()) Fail("the backup failed after it opened its file");
        card.Restore();
        return 0;
    }
    if (written.size() != 1 || !partial.empty()) {
        removeOutputs();
        Fail("the backup did not write one complete file");
    }
    const BackupFile file = ReadBackup(written.front());
    removeOutputs();
    if (!file.opened) Fail("the reader does not open the backup");
    // Against the card as the job read it.
    CheckFrames(file, IndexOf(head));
    card.Restore();
    return 0;
}
