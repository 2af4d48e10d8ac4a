/*
 * Checks that the codec finds GPS, G-sensor, IQ and header side data in chunks placed after an
 * AVI's RIFF, and that reading them does not move the frame reading position. The parameterised
 * suite builds each file in memory from a TrailingCase, opens it through the FileRecordingTest
 * fixture and reads one frame. It then makes every side-data read and checks that the next frame
 * is number 1. Header arrays are pre-filled with 0xEE, so a case can tell an untouched header from
 * one that was written. A second test covers reads before Open and after Close, and destroying a
 * codec that is still open.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "base/Trace.h"

namespace qrn {
namespace {

using test::AviSpec;
using test::Bytes;

// Bytes count up from first and wrap modulo 256, so each constant below has distinct, recognisable
// contents; for example, Filled(4, 254) gives 254, 255, 0, 1.
Bytes Filled(std::size_t size, uint8_t first) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

const Bytes kGps = Filled(64, 1);
// Exactly seven bytes, the size of the G-sensor header array, so Seven passes it through
// unchanged.
const Bytes kGSensorHeader = {0x10, 0, 0, 0, 7, 8, 9};
const Bytes kGSensor = Filled(16, 50);
const Bytes kIqHeader = Filled(12, 80);
const Bytes kIq = Filled(48, 100);
const Bytes kHeader = Filled(36, 150);

// One file layout and the values the codec must return for it; an empty Bytes means the read finds
// nothing.
struct TrailingCase {
    const char* what;
    std::vector<test::Chunk> trailing;
    Bytes gps, gsensor, iq, header;  // what the reads return
    // Expected headers; nullopt: the caller's array is left as it was.
    std::optional<std::array<uint8_t, 7>> gsensorHeader;
    std::optional<std::array<uint8_t, 12>> iqHeader;
    bool extension = false;  // an "AVIX" RIFF lies between the first RIFF and the side data
    std::size_t cut = 0;     // bytes cut from the end of the file
};

// gtest finds this overload by argument lookup and prints the case's description instead of
// dumping its bytes.
void PrintTo(const TrailingCase& c, std::ostream* out) {
    *out << c.what;
}

// Copies at most seven bytes into a zeroed array, so short input is zero-padded and long input is
// cut; for example, {1, 2, 3} becomes 1, 2, 3, 0, 0, 0, 0.
std::array<uint8_t, 7> Seven(const Bytes& b) {
    std::array<uint8_t, 7> a{};
    std::copy(b.begin(), b.begin() + std::min<std::size_t>(7, b.size()), a.begin());
    return a;
}
// Same as Seven with twelve bytes; Twelve({}) is all zeros.
std::array<uint8_t, 12> Twelve(const Bytes& b) {
    std::array<uint8_t, 12> a{};
    std::copy(b.begin(), b.begin() + std::min<std::size_t>(12, b.size()), a.begin());
    return a;
}

// The six side-data chunks, with each header chunk before its data; yqh1 comes last, so cutting
// bytes from the file's end damages only that chunk.
std::vector<test::Chunk> AllSideData() {
    return {{"gps1", kGps}, {"gsrh", kGSensorHeader}, {"gsr1", kGSensor}, {"iqdh", kIqHeader},
            {"iqd1", kIq},  {"yqh1", kHeader}};
}

class TrailingChunkTest : public test::FileRecordingTest, public testing::WithParamInterface<TrailingCase> {};

TEST_P(TrailingChunkTest, SideDataComesFromTheChunksAfterTheRiff) {
    const TrailingCase& c = GetParam();
    AviSpec spec;
    spec.movie = test::Interleaved(10, 2);
    spec.trailing = c.trailing;
    // Only the extension case adds a second RIFF, so the side data has to be found after it.
    if (c.extension) spec.extensionMovie = {{"00dc", test::FrameData(20, 30)}};
    Bytes bytes = test::BuildAvi(spec);
    // With cut 1, the final yqh1 chunk claims one more byte than the file holds.
    bytes.resize(bytes.size() - c.cut);
    ASSERT_EQ(OpenBytes(bytes), 0);

    // Side data read between frames leaves the reading position alone.
    VideoFrameRecord* record = nullptr;
    // A frame is read first, so the check at the end shows that the side-data reads did not move
    // the position.
    ASSERT_TRUE(Reader().ReadNextVideo(&record));
    EXPECT_EQ(m_codec.ReadGpsData(), c.gps);
    std::array<uint8_t, 7> gsensorHeader;
    gsensorHeader.fill(0xEE);
    EXPECT_EQ(m_codec.ReadGSensorData(&gsensorHeader), c.gsensor);
    // With no header expected, the array must still hold the 0xEE fill.
    EXPECT_EQ(gsensorHeader, c.gsensorHeader.value_or(Seven(Bytes(7, 0xEE))));
    std::array<uint8_t, 12> iqHeader;
    iqHeader.fill(0xEE);
    EXPECT_EQ(m_codec.ReadIqData(&iqHeader), c.iq);
    EXPECT_EQ(iqHeader, c.iqHeader.value_or(Twelve(Bytes(12, 0xEE))));
    EXPECT_EQ(m_codec.ReadHeader(), c.header);
    // Repeat reads without a header pointer return the same data, so the header output is optional
    // and the reads repeat.
    EXPECT_EQ(m_codec.ReadGSensorData(nullptr), c.gsensor);
    EXPECT_EQ(m_codec.ReadIqData(nullptr), c.iq);
    ASSERT_TRUE(Reader().ReadNextVideo(&record));
    // Frame 1 follows frame 0, so none of the side-data reads advanced the reader.
    EXPECT_EQ(test::NumberIn(record->Data()), 1u);
    Reader().ReleaseVideo(record);
}

// Tests are named by index, because the descriptions contain spaces that gtest does not accept in
// test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrailingChunkTest,
    testing::Values(TrailingCase{"all side data", AllSideData(), kGps, kGSensor, kIq, kHeader,
                                 Seven(kGSensorHeader), Twelve(kIqHeader)},
                    TrailingCase{"after an AVIX extension", AllSideData(), kGps, kGSensor, kIq, kHeader,
                                 Seven(kGSensorHeader), Twelve(kIqHeader), true},
                    TrailingCase{"none", {}, {}, {}, {}, {}, std::nullopt, std::nullopt},
                    TrailingCase{"short headers are zero-filled, long ones cut",
                                 {{"gsrh", {1, 2, 3}}, {"iqdh", Filled(20, 9)}},
                                 {},
                                 {},
                                 {},
                                 {},
                                 Seven({1, 2, 3}),
                                 Twelve(Filled(12, 9))},
                    TrailingCase{"headers without data",
                                 {{"gsrh", kGSensorHeader}, {"iqdh", {}}},
                                 {},
                                 {},
                                 {},
                                 {},
                                 Seven(kGSensorHeader),
                                 Twelve({})},
                    TrailingCase{"old header format of 20 bytes",
                                 {{"yqh1", Filled(20, 7)}},
                                 {},
                                 {},
                                 {},
                                 Filled(20, 7),
                                 std::nullopt,
                                 std::nullopt},
                    TrailingCase{"the last chunk runs past the end of the file",
                                 AllSideData(),
                                 kGps,
                                 kGSensor,
                                 kIq,
                                 {},
                                 Seven(kGSensorHeader),
                                 Twelve(kIqHeader),
                                 false,
                                 1}),
    [](const testing::TestParamInfo<TrailingCase>& info) { return "Case" + std::to_string(info.index); });

// A codec that has never been opened, and one that has been closed, return empty side data; a
// codec left open must close its file on destruction.
TEST(YQAVICodecLifetime, AClosedCodecReadsNoSideDataAndClosesOnDestruction) {
    test::TempDir dir;
    AviSpec spec;
    spec.movie = test::Interleaved(10, 1);
    spec.trailing = AllSideData();
    const std::string path = dir.File("a.avi");
    ASSERT_TRUE(test::WriteBytes(path, test::BuildAvi(spec)));
    {
        YQAVICodec codec;
        EXPECT_TRUE(codec.ReadGpsData().empty());
        ASSERT_EQ(codec.Open(path, false), 0);
        EXPECT_EQ(codec.ReadGpsData(), kGps) << "the header check alone is enough for the side data";
        // Only the AVIDec base is closed, to check that the side-data reads then see a closed
        // file.
        codec.AVIDec::Close();
        EXPECT_TRUE(codec.ReadHeader().empty());
        // Reopened and left open, so the destructor has to close it.
        ASSERT_EQ(codec.Open(path, true), 0);
    }  // destroyed open: the address sanitizer build sees any use of the closed file
}

}  // namespace
}  // namespace qrn
