// Staging copies: where each frame lands, when the writer restarts, what it refuses; and the
// descriptor's wall-clock time.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "RingTestSupport.h"
#include "playback/rings/CABuffer2.h"
#include "playback/rings/CVBuffer2.h"
#include "playback/rings/FrameDescriptor.h"
#include "playback/rings/StagingWriter.h"

namespace qrn {
namespace {

// After each copy the offset starts over at 0 once it is past 786431 for video or 352799 for
// audio: 500000 + 286431 = 786431 still takes the 1-byte copy there, while 786432 sends the next
// copy to 0, and four 88200-byte audio copies reach 352800 so the fifth starts over. Zero-byte
// copies land at 0 and move nothing.
TEST(StagingTest, CopiesLandInOrderAndRestartAtTheMark) {
    struct Case {
        bool video;
        std::vector<uint32_t> sizes;
        std::vector<uint32_t> offsets;  // where each copy lands
        uint32_t after;                 // write offset after the last one
    };
    const Case cases[] = {
        {true, {500000, 286431, 1}, {0, 500000, 786431}, 0},
        {true, {500000, 286432, 10}, {0, 500000, 0}, 10},
        {true, {786431, kVideoByteRingMargin}, {0, 786431}, 0},  // the largest frame still fits
        {true, {0, 0}, {0, 0}, 0},
        {false, {88200, 88200, 88200, 88200, 5}, {0, 88200, 176400, 264600, 0}, 5},
        {false, {352799, kAudioByteRingMargin}, {0, 352799}, 0},
    };
    CVBuffer2 video;
    CABuffer2 audio;
    ASSERT_NE(video.Base(), nullptr);
    ASSERT_NE(audio.Base(), nullptr);
    // Numbered across all cases, so consecutive copies never share a byte pattern.
    uint32_t sequence = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.video ? "video " : "audio ") << c.sizes.front());
        CBuffer2& region = c.video ? static_cast<CBuffer2&>(video) : static_cast<CBuffer2&>(audio);
        // A fresh writer per case, so each case starts at offset 0.
        StagingWriter writer;
        writer.Attach(region);
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const std::vector<uint8_t> bytes = ringtest::Pattern(++sequence, c.sizes[i]);
            const uint8_t* copy = writer.Stage(bytes.data(), c.sizes[i]);
            // An unexpected landing ends the test before the byte check compares the wrong place.
            ASSERT_EQ(copy, region.Base() + c.offsets[i]);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), copy));
        }
        EXPECT_EQ(writer.Offset(), c.after);
    }
}

TEST(StagingTest, RefusesWhatDoesNotFit) {
    const std::vector<uint8_t> bytes(CVBuffer2::kBytes + 1, 0x5A);
    StagingWriter detached;
    // A writer with no region refuses even a single byte.
    EXPECT_EQ(detached.Stage(bytes.data(), 1), nullptr);

    CVBuffer2 region;
    StagingWriter writer;
    writer.Attach(region);
    EXPECT_EQ(writer.Stage(bytes.data(), CVBuffer2::kBytes + 1), nullptr);
    // 786000 is below the video restart point, so the offset stays there.
    ASSERT_NE(writer.Stage(bytes.data(), 786000), nullptr);
    // From 786,000 only 2,359,728 bytes remain.
    EXPECT_EQ(writer.Stage(bytes.data(), CVBuffer2::kBytes - 786000 + 1), nullptr);
    // A refused copy leaves the offset where it was.
    EXPECT_EQ(writer.Offset(), 786000u);
    // A copy ending exactly at the region's end fits and sends the offset back to 0.
    EXPECT_EQ(writer.Stage(bytes.data(), CVBuffer2::kBytes - 786000), region.Base() + 786000);
    EXPECT_EQ(writer.Offset(), 0u);
}

TEST(StagingTest, DescriptorTimes) {
    struct Case {
        int64_t start;
        int64_t presentationNs;
        int64_t wallClock;
    };
    // The wall-clock time is start plus the whole seconds of presentationNs, truncated: 2999999999
    // ns adds 2 and 61000000000 adds 61.
    const Case cases[] = {{1700000000, 0, 1700000000},
                          {1700000000, 999999999, 1700000000},
                          {1700000000, 61000000000, 1700000061},
                          {0, 2999999999, 2}};
    uint8_t byte = 0;
    for (const Case& c : cases) {
        const FrameDescriptor video = FrameDescriptor::Video(&byte, 1, 3, c.start, c.presentationNs, 7);
        EXPECT_EQ(video.kind, FrameDescriptor::kKindVideo);
        EXPECT_EQ(video.time, c.wallClock);
        EXPECT_EQ(video.frameIndex, 7u);
        EXPECT_EQ(video.gpsState, FrameDescriptor::kGpsLeaveUnchanged);
        // Audio descriptors keep the presentation time in nanoseconds, unchanged.
        const FrameDescriptor audio = FrameDescriptor::Audio(&byte, 1, 3, c.presentationNs);
        EXPECT_EQ(audio.kind, FrameDescriptor::kKindAudio);
        EXPECT_EQ(audio.time, c.presentationNs);
    }
}

}  // namespace
}  // namespace qrn
