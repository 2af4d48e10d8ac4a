// G-sensor header and samples, and the gain scaling with its clamp.
#include <gtest/gtest.h>

#include <vector>

#include "container/sidedata/GSensorSample.h"

namespace qrn {
namespace {

// The cases show a factor of 1 + gain × 0.05 applied to the raw value. The result is truncated
// toward zero and clamped to ±1024; for example, 100 with gain 10 gives 150, and 32767 with gain
// 255 clamps without overflowing.
TEST(GSensorScale, GainScalingTruncatesAndClamps) {
    struct Case {
        int16_t raw;
        uint8_t gain;
        int16_t expected;
    };
    // clang-format off
    const Case cases[] = {
        {1000, 20, 1024}, {-1000, 20, -1024},  // x 2, then clamped
        {1023, 0, 1023}, {1024, 0, 1024}, {1025, 0, 1024},
        {-1024, 0, -1024}, {-1025, 0, -1024},
        {100, 10, 150},
        {-7, 1, -7}, {7, 1, 7},                // 7.35 truncates toward zero
        {20, 3, 23},                           // 20 x 1.15 is exactly 23: no floating-point loss
        {32767, 255, 1024}, {-32768, 255, -1024}, {0, 255, 0},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(ScaleGSensorValue(c.raw, c.gain), c.expected) << c.raw << " gain " << int(c.gain);
}

// Samples laid out at the documented offsets: index, X, Y, Z.
std::vector<uint8_t> SampleBytes(std::initializer_list<std::array<int, 4>> samples) {
    // Each value becomes 16-bit little-endian, 8 bytes per sample; masking writes negatives as
    // two's complement, so -600 becomes 0xA8, 0xFD.
    std::vector<uint8_t> out;
    for (const auto& s : samples)
        for (int v : s) {
            out.push_back(static_cast<uint8_t>(v & 0xFF));
            out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
    return out;
}

TEST(GSensorScale, EachAxisTakesItsOwnGainAndIndexesStay) {
    // The first four bytes hold the byte count, little-endian, and Pack must rebuild all seven
    // bytes.
    const uint8_t headerBytes[7] = {16, 0, 0, 0, 0, 20, 2};  // 16 bytes; gains X 0, Y 20, Z 2
    const GSensorHeader header = GSensorHeader::Parse(headerBytes);
    EXPECT_EQ(header.byteCount, 16u);
    EXPECT_EQ(header.Pack(), std::to_array(headerBytes));

    // Three samples are given, but a byte count of 16 allows two.
    const std::vector<uint8_t> data =
        SampleBytes({{7, 100, 100, 100}, {65535, -600, -600, -600}, {9, 1, 1, 1}});
    const std::vector<GSensorSample> scaled = ScaleGSensorSamples(data, header);
    ASSERT_EQ(scaled.size(), 2u) << "the header's byte count limits the samples";
    EXPECT_EQ(scaled[0].index, 7);
    EXPECT_EQ(scaled[0].x, 100);
    EXPECT_EQ(scaled[0].y, 200);
    // 100 × 1.1 = 110 on Z with gain 2; Y with gain 20 doubles to 200.
    EXPECT_EQ(scaled[0].z, 110);
    EXPECT_EQ(scaled[1].index, 65535);
    EXPECT_EQ(scaled[1].x, -600);
    // -600 × 2 = -1200, clamped to -1024; the index 65535 is kept and not scaled.
    EXPECT_EQ(scaled[1].y, -1024);
    EXPECT_EQ(scaled[1].z, -660);

    // Packing the scaled samples gives the same layout SampleBytes builds.
    const std::vector<uint8_t> packed = PackGSensorSamples(scaled);
    EXPECT_EQ(packed, SampleBytes({{7, 100, 200, 110}, {65535, -600, -1024, -660}}));
}

TEST(GSensorScale, CountNeverExceedsTheDataHeld) {
    const std::vector<uint8_t> data = SampleBytes({{1, 1, 1, 1}, {2, 2, 2, 2}});
    const struct {
        uint32_t byteCount;
        std::size_t dataSize;
        std::size_t expected;
    } cases[] = {{1000, 16, 2}, {15, 16, 1}, {16, 12, 1}, {0, 16, 0}, {16, 7, 0}};
    for (const auto& c : cases) {
        GSensorHeader header;
        header.byteCount = c.byteCount;
        EXPECT_EQ(ScaleGSensorSamples(std::span(data).first(c.dataSize), header).size(), c.expected)
            << c.byteCount << " / " << c.dataSize;
    }
}

}  // namespace
}  // namespace qrn
