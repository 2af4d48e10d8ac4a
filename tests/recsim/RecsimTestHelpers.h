#pragma once
// Helpers of the simulator's tests: reading recordings back byte by byte, and asking ffmpeg
// and ffprobe what they make of them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/LittleEndian.h"
#include "storage/QDiskSystem.h"

namespace qrn::test {

inline std::vector<uint8_t> ReadRange(const std::string& path, int64_t at, std::size_t size) {
    std::vector<uint8_t> data(size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const ssize_t got = ::pread(fd, data.data(), size, at);
    ::close(fd);
    if (got < 0) return {};
    data.resize(static_cast<std::size_t>(got));
    return data;
}

inline std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool WriteWhole(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

inline std::string Tag(const uint8_t* at) {
    return std::string(reinterpret_cast<const char*>(at), 4);
}

struct IndexEntry {
    std::string tag;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

inline std::vector<IndexEntry> ParseIndex(const uint8_t* data, std::size_t bytes) {
    std::vector<IndexEntry> entries;
    for (std::size_t at = 0; at + 16 <= bytes; at += 16)
        entries.push_back(
            {Tag(data + at), GetLE32(data + at + 4), GetLE32(data + at + 8), GetLE32(data + at + 12)});
    return entries;
}

// Video entries between audio entries: one count per second.
inline std::vector<int> FramesPerSecond(const std::vector<IndexEntry>& entries) {
    std::vector<int> counts{0};
    for (const IndexEntry& e : entries) {
        if (e.tag == "01wb")
            counts.push_back(0);
        else
            ++counts.back();
    }
    if (counts.back() == 0) counts.pop_back();
    return counts;
}

// Byte addresses of the recordings' regions on a card, in table order (the card reader's list).
inline std::vector<int64_t> RegionStarts(const std::string& card) {
    QDiskSystem disk;
    std::vector<int64_t> starts;
    if (disk.Init(card) != 0) return starts;
    for (const DirFileEntry& entry : disk.GetFileEntries())
        starts.push_back(entry.ExtentStart(disk.TableAddress()));
    disk.CloseAll();
    return starts;
}

// ffprobe's answers for one stream ("v:0" or "a:0"), every frame decoded and counted.
// `entries` names the stream fields wanted; "exit" holds ffprobe's exit code.
inline std::map<std::string, std::string> ProbeStream(
    const std::string& file, const std::string& stream,
    const std::string& entries = "codec_name,width,height,r_frame_rate,sample_rate,channels,nb_read_frames") {
    const CommandResult probe =
        RunCommand("ffprobe -v quiet -count_frames -select_streams " + stream +
                   " -show_entries stream=" + entries + " -of default=nw=1 '" + file + "'");
    std::map<std::string, std::string> values;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    values["exit"] = std::to_string(probe.exitCode);
    return values;
}

// Every video frame decoded by ffmpeg as 8-bit luma, one picture after another.
inline std::vector<uint8_t> DecodeLuma(const TempDir& dir, const std::string& file) {
    const std::string out = dir.File("luma.raw");
    const CommandResult run = RunCommand("ffmpeg -nostdin -v quiet -y -i '" + file +
                                         "' -map 0:v:0 -f rawvideo -pix_fmt gray '" + out + "'");
    if (run.exitCode != 0) return {};
    return ReadWhole(out);
}

// The sound decoded by ffmpeg as 16-bit samples.
inline std::vector<int16_t> DecodeSound(const TempDir& dir, const std::string& file) {
    const std::string out = dir.File("sound.raw");
    const CommandResult run = RunCommand("ffmpeg -nostdin -v quiet -y -i '" + file +
                                         "' -map 0:a:0 -f s16le -acodec pcm_s16le '" + out + "'");
    if (run.exitCode != 0) return {};
    const std::vector<uint8_t> bytes = ReadWhole(out);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(GetLE16(&bytes[2 * i]));
    return samples;
}

// Upward zero crossings in `count` samples from `first`: a tone's frequency when count is one
// second of sound.
inline int UpwardCrossings(const std::vector<int16_t>& samples, std::size_t first, std::size_t count) {
    int crossings = 0;
    for (std::size_t i = first + 1; i < first + count && i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
    return crossings;
}

}  // namespace qrn::test
