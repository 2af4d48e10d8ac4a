#pragma once
// Recording files and catalogue entries for the catalogue and timeline tests.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "RecordingWriter.h"
#include "SideDataMaker.h"
#include "base/LittleEndian.h"
#include "catalogue/YQFileInfo.h"
#include "container/reader/YQAviHeader.h"

namespace qrn::test {

// Short VGA recordings: small and quick to write. Recording n starts n minutes after 10:00.
inline recsim::RecordingSpec SmallRecording() {
    recsim::RecordingSpec spec;
    spec.width = 640;
    spec.height = 480;
    spec.fps = 10;
    spec.seconds = 1;
    spec.year = 2026, spec.month = 3, spec.day = 14, spec.hour = 10, spec.minute = 0, spec.second = 0;
    return spec;
}

// Writes recording `number` of `spec` to `path`.
inline void WriteRecording(const std::string& path, int number,
                           const recsim::RecordingSpec& spec = SmallRecording()) {
    recsim::SideDataMaker drive;
    recsim::RecordingWriter writer(spec, &drive);
    ASSERT_EQ(writer.WriteFile(path, number), "") << path;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The recording file's header block, which the writer puts last: "yqh1", size, 36 bytes.
inline std::size_t HeaderChunkAt(const std::vector<uint8_t>& file) {
    return file.size() - 8 - YQAviHeader::kSize;
}

inline std::vector<uint8_t> HeaderOf(const std::string& path) {
    const std::vector<uint8_t> file = ReadAll(path);
    const std::size_t at = HeaderChunkAt(file);
    EXPECT_TRUE(TagIs(&file[at], "yqh1", 4)) << path;
    return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at + 8), file.end());
}

// Cuts the header block to the old format's length.
inline void MakeOldHeader(const std::string& path, uint32_t length) {
    std::vector<uint8_t> file = ReadAll(path);
    const std::size_t at = HeaderChunkAt(file);
    PutLE32(&file[at + 4], length);
    file.resize(at + 8 + length);
    WriteAll(path, file);
}

// Renames the header chunk so that the recording has none.
inline void DropHeader(const std::string& path) {
    std::vector<uint8_t> file = ReadAll(path);
    std::copy_n("junk", 4, file.begin() + static_cast<std::ptrdiff_t>(HeaderChunkAt(file)));
    WriteAll(path, file);
}

// A catalogue entry as the timeline reads it.
struct InfoSpec {
    std::array<uint8_t, 6> start{26, 12, 1, 8, 0, 0};
    uint32_t frames = 90;
    uint8_t fps = 30;
    uint16_t key = 0;
    uint8_t lock = 0;
    uint8_t noFrames = 0;
    uint8_t resolution = 1;
    uint16_t sizeMiB = 10;
};

inline YQFileInfo MakeInfo(const InfoSpec& s) {
    YQFileInfo info;
    info.info[YQFileInfo::kResolutionOffset] = s.resolution;
    info.info[YQFileInfo::kFpsOffset] = s.fps;
    std::copy(s.start.begin(), s.start.end(), info.info.begin() + YQFileInfo::kStartTimeOffset);
    info.SetSizeMiB(s.sizeMiB);
    info.SetLockFlags(s.lock);
    info.info[YQFileInfo::kNoFramesOffset] = s.noFrames;
    info.SetGroupKey(s.key);
    PutLE32(&info.info[YQFileInfo::kTotalFramesOffset], s.frames);
    info.file.path = "rec.avi";
    return info;
}

}  // namespace qrn::test
