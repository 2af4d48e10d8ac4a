// The simulator's video frames: shaped like the recorder's (fixed JPEG preamble, no Huffman
// tables) and carrying a frame number that survives encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FramePainter.h"
#include "MjpegFrameMaker.h"

namespace qrn::recsim {
namespace {

// Markers of the segments between the preamble and the scan.
std::vector<uint8_t> HeaderMarkers(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> markers;
    std::size_t at = 20;
    while (at + 4 <= frame.size() && frame[at] == 0xFF && frame[at + 1] != 0xDA) {
        markers.push_back(frame[at + 1]);
        at += 2 + ((static_cast<std::size_t>(frame[at + 2]) << 8) | frame[at + 3]);
    }
    if (at + 1 < frame.size() && frame[at + 1] == 0xDA) markers.push_back(0xDA);
    return markers;
}

TEST(MjpegFrameMakerTest, FramesHaveTheRecordersPreambleAndNoHuffmanTables) {
    const struct { int width, height, channels; } sizes[] = {{1280, 720, 1}, {640, 480, 1}, {1280, 480, 2}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        MjpegFrameMaker maker;
        std::string error;
        ASSERT_TRUE(maker.Open(size.width, size.height, size.channels, &error)) << error;
        for (uint32_t number : {0u, 1u, 12345u}) {
            const std::vector<uint8_t> frame = maker.Make(3, number);
            ASSERT_GT(frame.size(), 100u);
            EXPECT_TRUE(std::equal(std::begin(MjpegFrameMaker::kPreamble),
                                   std::end(MjpegFrameMaker::kPreamble), frame.begin()));
            EXPECT_EQ(frame.size() % 2, 0u) << "chunks need no padding byte";
            EXPECT_EQ(frame[frame.size() - 2], 0xFF);
            EXPECT_EQ(frame[frame.size() - 1], 0xD9);
            // Quantisation tables, the frame header, then the scan: no DHT, no comment, no other APPn.
            const std::vector<uint8_t> markers = HeaderMarkers(frame);
            ASSERT_FALSE(markers.empty());
            EXPECT_EQ(markers.back(), 0xDA);
            EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC0), 1);
            for (uint8_t marker : markers)
                EXPECT_TRUE(marker == 0xDB || marker == 0xC0 || marker == 0xDA) << int(marker);
        }
    }
}

TEST(MjpegFrameMakerTest, RefusesPicturesItCannotMake) {
    MjpegFrameMaker maker;
    std::string error;
    EXPECT_FALSE(maker.Open(0, 720, 1, &error));
    EXPECT_FALSE(maker.Open(1000, 720, 1, &error));  // not whole macroblock pairs
    EXPECT_FALSE(maker.Open(1280, 480, 3, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(maker.IsOpen());
    EXPECT_TRUE(maker.Make(0, 0).empty());
}

TEST(MjpegFrameMakerTest, ReshapingRejectsWhatIsNotAWholeJpeg) {
    MjpegFrameMaker maker;
    ASSERT_TRUE(maker.Open(640, 480, 1, nullptr));
    const std::vector<uint8_t> good = maker.Make(0, 7);
    ASSERT_FALSE(good.empty());
    // A shaped frame is a JPEG too: shaping it again changes nothing.
    EXPECT_EQ(MjpegFrameMaker::ToRecorderShape(good), good);

    auto with = [&](auto change) {
        std::vector<uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"no SOI", with([](auto& b) { b[1] = 0x00; })},
        {"no EOI", with([](auto& b) { b.back() = 0x00; })},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"segment length past the end", with([](auto& b) { b[22] = 0xFF, b[23] = 0xFF; })},
        {"segment length below 2", with([](auto& b) { b[22] = 0x00, b[23] = 0x01; })},
        {"marker expected, data found", with([](auto& b) { b[20] = 0x12; })},
        {"scan before any frame header", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9}},
    };
    for (const auto& c : cases) EXPECT_TRUE(MjpegFrameMaker::ToRecorderShape(c.bytes).empty()) << c.what;
}

TEST(FramePainterTest, ReadsBackTheNumberItDrew) {
    const int width = 640, height = 480;
    std::vector<uint8_t> y(width * height), cb(width / 2 * height), cr(width / 2 * height);
    const PlaneView luma{y.data(), width, width, height};
    for (uint32_t number : {0u, 9u, 10u, 4711u, 99999u}) {
        FramePainter::Paint(luma, {cb.data(), width / 2, width / 2, height},
                            {cr.data(), width / 2, width / 2, height}, width, 5, number);
        EXPECT_EQ(FramePainter::ReadFrameNumber({y.data(), width, width, height}, 0), number);
    }
    // A picture that is not ours reads as nothing.
    std::fill(y.begin(), y.end(), 200);
    EXPECT_EQ(FramePainter::ReadFrameNumber({y.data(), width, width, height}, 0), -1);
    // Nor does a channel the picture does not hold.
    EXPECT_EQ(FramePainter::ReadFrameNumber({y.data(), width, width, height}, width), -1);
}

// The moving bar below the digits stays inside its channel, however narrow the channel (one as
// wide as the bar or narrower has nowhere to move it).
TEST(FramePainterTest, EveryChannelShowsItsBarWhateverItsWidth) {
    const struct {
        int pictureWidth, channelWidth;
    } shapes[] = {{640, 640}, {1280, 640}, {64, 64}, {48, 48}, {32, 32}, {64, 32}, {16, 16}, {32, 16}};
    const PixelRect box = FramePainter::DigitArea(0);
    const int barTop = box.y + box.height + 32, height = barTop + 8;
    for (const auto& shape : shapes) {
        const int width = shape.pictureWidth, channels = width / shape.channelWidth;
        std::vector<uint8_t> y(width * height), cb(width / 2 * height), cr(width / 2 * height);
        for (uint32_t number : {0u, 1u, 2u, 3u, 40u}) {
            SCOPED_TRACE(std::to_string(width) + " wide, channels of " + std::to_string(shape.channelWidth) +
                         ", frame " + std::to_string(number));
            FramePainter::Paint({y.data(), width, width, height}, {cb.data(), width / 2, width / 2, height},
                                {cr.data(), width / 2, width / 2, height}, shape.channelWidth, 1, number);
            // The background is never as light as the bar.
            for (int channel = 0; channel < channels; ++channel) {
                const auto row = y.begin() + barTop * width + channel * shape.channelWidth;
                EXPECT_EQ(std::count(row, row + shape.channelWidth, 235), std::min(32, shape.channelWidth))
                    << "channel " << channel;
            }
        }
    }
}

}  // namespace
}  // namespace qrn::recsim
