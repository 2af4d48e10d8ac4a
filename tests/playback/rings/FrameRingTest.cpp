// Admission by speed, the skip rule, the drop counter, slot wrap-around and the reset.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "RingTestSupport.h"
#include "WaitUntil.h"
#include "playback/rings/FrameRings.h"

namespace qrn {
namespace {

using ringtest::AudioEntry;
using ringtest::kSmallCapacity;
using ringtest::kSmallMargin;
using ringtest::VideoEntry;

TEST(FrameRingTest, AdmissionFollowsTheSpeedIndex) {
    struct Case {
        int speedIndex;
        uint32_t video;
        uint32_t audio;
    };
    // Out-of-range indices must never admit more than the slots.
    const Case cases[] = {{-1, 300, 10}, {0, 300, 10},  {3, 300, 10},  {4, 300, 10},  {5, 600, 20},
                          {6, 900, 30},  {7, 1200, 40}, {8, 1500, 50}, {9, 1500, 50}, {100, 1500, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speedIndex);
        FrameRings rings(kSmallCapacity, kSmallMargin, kSmallCapacity, kSmallMargin);
        ASSERT_TRUE(rings.IsAllocated());
        uint32_t videoTaken = 0;
        int32_t drops = -1;
        while (videoTaken <= kVideoRingSlots &&
               rings.video.Push(VideoEntry(videoTaken + 1), c.speedIndex, &drops))
            ++videoTaken;
        EXPECT_EQ(videoTaken, c.video);
        EXPECT_EQ(drops, 0);
        EXPECT_EQ(rings.video.Count(), c.video);
        uint32_t audioTaken = 0;
        while (audioTaken <= kAudioRingSlots && rings.audio.Push(AudioEntry(audioTaken), c.speedIndex))
            ++audioTaken;
        EXPECT_EQ(audioTaken, c.audio);
        EXPECT_EQ(rings.audio.Count(), c.audio);

        // The limit is on what the ring holds: one taken out makes room for one.
        VideoRing::Entry video;
        AudioRing::Entry audio;
        ASSERT_TRUE(rings.video.Pop(0, &video));
        ASSERT_TRUE(rings.audio.Pop(&audio));
        EXPECT_TRUE(rings.video.Push(VideoEntry(9999), c.speedIndex, &drops));
        EXPECT_FALSE(rings.video.Push(VideoEntry(9999), c.speedIndex, &drops));
        EXPECT_TRUE(rings.audio.Push(AudioEntry(9999), c.speedIndex));
        EXPECT_FALSE(rings.audio.Push(AudioEntry(9999), c.speedIndex));
    }
}

TEST(FrameRingTest, PopSkipsButNeverOverARecordingsFirstFrame) {
    struct Case {
        std::vector<uint32_t> frames;  // frame numbers in the ring, oldest first
        uint32_t skip;
        uint32_t returned;
        uint32_t left;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7}, 0, 1, 6},
        {{1, 2, 0, 4, 5, 6, 7}, 5, 0, 4},  // the next recording starts at the third
        {{1, 2, 3}, 5, 3, 0},              // fewer than asked: the last one
        {{0, 1, 2}, 2, 0, 2},              // the first frame itself stops the skip
        {{5, 6, 7, 8}, 2, 7, 1},
        {{5, 6, 7, 8}, 0xFFFFFFFFu, 8, 0},  // a huge skip neither overflows nor misbehaves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skip " << c.skip << " over " << c.frames.size());
        VideoRing ring(kSmallCapacity, kSmallMargin);
        int32_t drops = 0;
        for (uint32_t frame : c.frames) ASSERT_TRUE(ring.Push(VideoEntry(frame), kNormalSpeedIndex, &drops));
        VideoRing::Entry out;
        uint32_t skipped = 99;
        ASSERT_TRUE(ring.Pop(c.skip, &out, &skipped));
        EXPECT_EQ(out.frameNumber, c.returned);
        EXPECT_EQ(ring.Count(), c.left);
        // Passed over: the frames before the one returned.
        EXPECT_EQ(skipped, c.frames.size() - c.left - 1);
        // The rest stays, in order.
        if (c.left > 0) {
            VideoRing::Entry next;
            ASSERT_TRUE(ring.Pop(0, &next));
            EXPECT_EQ(next.frameNumber, c.frames[c.frames.size() - c.left]);
        }
        // The requested skip is what the counter grows by, whatever was actually dropped.
        ASSERT_TRUE(ring.Push(VideoEntry(50), kNormalSpeedIndex, &drops));
        const int64_t expected = c.skip > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int64_t>(c.skip);
        EXPECT_EQ(drops, expected);
    }
}

TEST(FrameRingTest, DropCounterIsHandedToTheNextTakenPushOnly) {
    VideoRing ring(kSmallCapacity, kSmallMargin);
    int32_t drops = -1;
    for (uint32_t frame = 1; frame <= 600; ++frame) ASSERT_TRUE(ring.Push(VideoEntry(frame), 5, &drops));
    VideoRing::Entry out;
    ASSERT_TRUE(ring.Pop(2, &out));
    ASSERT_TRUE(ring.Pop(3, &out));
    EXPECT_EQ(out.frameNumber, 7u);
    // Refused (more than normal speed admits): the counter waits for the next taken push.
    EXPECT_FALSE(ring.Push(VideoEntry(1000), 4, &drops));
    EXPECT_EQ(drops, 0);
    ASSERT_TRUE(ring.Push(VideoEntry(1000), 5, &drops));
    EXPECT_EQ(drops, 5);
    ASSERT_TRUE(ring.Push(VideoEntry(1001), 5, &drops));
    EXPECT_EQ(drops, 0);

    // Popping an empty ring changes nothing, neither the counter nor the byte ring.
    VideoRing empty(kSmallCapacity, kSmallMargin);
    ASSERT_TRUE(empty.Push(VideoEntry(1), 4, &drops));
    ASSERT_TRUE(empty.Pop(3, &out));
    VideoRing::Entry untouched = VideoEntry(77);
    EXPECT_FALSE(empty.Pop(9, &untouched));
    EXPECT_EQ(untouched.frameNumber, 77u);
    EXPECT_EQ(empty.Count(), 0u);
    EXPECT_EQ(empty.Bytes().ReadOffset(), 0u);
    ASSERT_TRUE(empty.Push(VideoEntry(2), 4, &drops));
    EXPECT_EQ(drops, 3);
}

TEST(FrameRingTest, SlotsWrapAroundInOrder) {
    FrameRings rings(kSmallCapacity, kSmallMargin, kSmallCapacity, kSmallMargin);
    int32_t drops = 0;
    uint32_t nextVideo = 1;
    int64_t nextAudio = 0;
    while (rings.video.Push(VideoEntry(nextVideo), kFastestSpeedIndex, &drops)) ++nextVideo;
    while (rings.audio.Push(AudioEntry(nextAudio), kFastestSpeedIndex)) ++nextAudio;
    ASSERT_EQ(nextVideo, kVideoRingSlots + 1);
    ASSERT_EQ(nextAudio, int64_t{kAudioRingSlots});
    uint32_t expectVideo = 1;
    int64_t expectAudio = 0;
    // Two laps round both rings, keeping them full.
    for (uint32_t step = 0; step < 2 * kVideoRingSlots; ++step) {
        VideoRing::Entry video;
        ASSERT_TRUE(rings.video.Pop(0, &video));
        ASSERT_EQ(video.frameNumber, expectVideo++);
        ASSERT_TRUE(rings.video.Push(VideoEntry(nextVideo++), kFastestSpeedIndex, &drops));
        if (step < 2 * kAudioRingSlots) {
            AudioRing::Entry audio;
            ASSERT_TRUE(rings.audio.Pop(&audio));
            ASSERT_EQ(audio.timestamp, expectAudio++ * 1000000000);
            ASSERT_TRUE(rings.audio.Push(AudioEntry(nextAudio++), kFastestSpeedIndex));
        }
    }
    EXPECT_EQ(rings.video.Count(), kVideoRingSlots);
    EXPECT_EQ(rings.audio.Count(), kAudioRingSlots);
}

TEST(FrameRingTest, ResetEmptiesBothRingsAndTheirBytes) {
    FrameRings rings(kSmallCapacity, kSmallMargin, kSmallCapacity, kSmallMargin);
    const std::atomic<bool> stop{true};
    const std::vector<uint8_t> bytes = ringtest::Pattern(1, 600);
    int32_t drops = 0;
    for (uint32_t frame = 1; frame <= 3; ++frame) {
        const uint8_t* video = rings.video.Bytes().Store(bytes.data(), 600, stop);
        const uint8_t* audio = rings.audio.Bytes().Store(bytes.data(), 600, stop);
        ASSERT_NE(video, nullptr);
        ASSERT_NE(audio, nullptr);
        ASSERT_TRUE(rings.video.Push(VideoEntry(frame, video, 600), 4, &drops));
        ASSERT_TRUE(rings.audio.Push(AudioEntry(frame, audio, 600), 4));
    }
    VideoRing::Entry video;
    AudioRing::Entry audio;
    ASSERT_TRUE(rings.video.Pop(4, &video));
    ASSERT_TRUE(rings.audio.Pop(&audio));
    ASSERT_NE(rings.video.Bytes().ReadOffset(), 0u);

    rings.Reset();
    EXPECT_EQ(rings.video.Count(), 0u);
    EXPECT_EQ(rings.audio.Count(), 0u);
    for (ByteRing* bytesRing : {&rings.video.Bytes(), &rings.audio.Bytes()}) {
        EXPECT_EQ(bytesRing->WriteOffset(), 0u);
        EXPECT_EQ(bytesRing->ReadOffset(), 0u);
    }
    EXPECT_FALSE(rings.video.Pop(0, &video));
    EXPECT_FALSE(rings.audio.Pop(&audio));
    ASSERT_TRUE(rings.video.Push(VideoEntry(42), 4, &drops));
    EXPECT_EQ(drops, 0);
    ASSERT_TRUE(rings.video.Pop(0, &video));
    EXPECT_EQ(video.frameNumber, 42u);
}

// Reset must take the video ring's lock before the audio ring's. With one of them held here,
// the resetting thread is caught waiting for it; what it holds at that moment shows the order.
TEST(FrameRingTest, ResetLocksTheVideoRingFirst) {
    struct Case {
        bool holdVideo;
        int32_t videoDepthWhileWaiting;
        int32_t audioDepthWhileWaiting;
    };
    const Case cases[] = {
        {false, 1, 2},  // audio held: reset already holds video, waits for audio
        {true, 2, 0},   // video held: reset waits for video and has not touched audio
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holdVideo ? "video held" : "audio held");
        FrameRings rings(kSmallCapacity, kSmallMargin, kSmallCapacity, kSmallMargin);
        GinMutex& held = c.holdVideo ? rings.video.Lock() : rings.audio.Lock();
        held.Lock();
        std::thread resetter([&rings] { rings.Reset(); });
        // Depth counts the holder and every waiter; wait for the resetter to queue up.
        EXPECT_TRUE(test::WaitUntil([&held] { return held.Depth() >= 2; }, std::chrono::seconds(60)));
        const int32_t videoDepth = rings.video.Lock().Depth();
        const int32_t audioDepth = rings.audio.Lock().Depth();
        held.Unlock();
        resetter.join();
        EXPECT_EQ(videoDepth, c.videoDepthWhileWaiting);
        EXPECT_EQ(audioDepth, c.audioDepthWhileWaiting);
        EXPECT_EQ(rings.video.Lock().Depth(), 0);
        EXPECT_EQ(rings.audio.Lock().Depth(), 0);
    }
}

}  // namespace
}  // namespace qrn
