// The reader thread pushes, the playback thread pops: every payload must arrive whole and in
// order while both byte rings wrap many times. Meant to run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "playback/rings/FrameRings.h"

namespace qrn {
namespace {

// Thousands of video frames and hundreds of audio chunks, each up to kMargin bytes, move far more
// data than the rings hold at once, so producer and consumer must take turns many times.
constexpr uint32_t kVideoFrames = 4000;
constexpr uint32_t kAudioChunks = 400;
constexpr uint32_t kMargin = 4096;

// Sizes run from 1 to kMargin, so scratch always holds one; sequence 5 with step 977 gives 1 +
// 4885 % 4096 = 790, and the different steps keep video and audio sizes from moving together.
uint32_t SizeOf(uint32_t sequence, uint32_t step) {
    return 1 + (sequence * step) % kMargin;
}
// Same formula as ringtest::Pattern; since 131 is odd, two sequences fewer than 256 apart differ
// in every byte, and i >> 8 changes the pattern every 256 bytes.
uint8_t ByteOf(uint32_t sequence, uint32_t i) {
    return static_cast<uint8_t>(sequence * 131 + i * 7 + (i >> 8));
}

void Fill(uint8_t* bytes, uint32_t sequence, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) bytes[i] = ByteOf(sequence, i);
}

// Stops at the first differing byte, so a payload overwritten by a later Store or read from the
// wrong place fails.
bool Intact(const uint8_t* bytes, uint32_t sequence, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
        if (bytes[i] != ByteOf(sequence, i)) return false;
    return true;
}

// What the reader thread does with the rings: reset them, then read into a byte ring when it
// has room and push what was read, keeping a frame waiting while its ring is full.
void Produce(FrameRings& rings, const std::atomic<bool>& stop) {
    // The reset runs on this thread before its first Store, while the main thread may already be
    // calling Pop.
    rings.Reset();
    uint8_t scratch[kMargin];
    uint32_t video = 0;
    uint32_t audio = 0;
    // A payload already copied into its byte ring but not yet accepted by Push; while set, that
    // ring gets no new Store, and the sequence counter only moves on after Push succeeds.
    bool videoWaiting = false;
    bool audioWaiting = false;
    VideoRing::Entry videoEntry;
    AudioRing::Entry audioEntry;
    while ((video < kVideoFrames || audio < kAudioChunks) && !stop.load()) {
        bool moved = false;
        if (audio < kAudioChunks && !audioWaiting && rings.audio.Bytes().HasRoom()) {
            const uint32_t size = SizeOf(audio, 613);
            Fill(scratch, audio, size);
            // A null result leaves audioWaiting false, so the same chunk is stored again on a
            // later pass.
            audioEntry.payload = rings.audio.Bytes().Store(scratch, size, stop);
            audioEntry.dataSize = size;
            // Widened before multiplying, since 400 chunks times 10^9 overflows 32 bits; chunk 3
            // carries 3,000,000,000.
            audioEntry.timestamp = static_cast<int64_t>(audio) * 1000000000;
            audioWaiting = audioEntry.payload != nullptr;
            moved = true;
        }
        if (video < kVideoFrames && !videoWaiting && rings.video.Bytes().HasRoom()) {
            const uint32_t size = SizeOf(video, 977);
            Fill(scratch, video, size);
            videoEntry.payload = rings.video.Bytes().Store(scratch, size, stop);
            videoEntry.dataSize = size;
            videoEntry.frameNumber = video;
            videoWaiting = videoEntry.payload != nullptr;
            moved = true;
        }
        // A full entry ring refuses the push; the entry stays waiting and is pushed later with the
        // same payload pointer.
        if (audioWaiting && rings.audio.Push(audioEntry, kNormalSpeedIndex)) {
            audioWaiting = false;
            ++audio;
            moved = true;
        }
        // Push needs somewhere to put its drop count, but this test does not check it.
        int32_t drops = 0;
        if (videoWaiting && rings.video.Push(videoEntry, kNormalSpeedIndex, &drops)) {
            videoWaiting = false;
            ++video;
            moved = true;
        }
        // Yield rather than spin when neither ring had room, so the consumer thread gets the CPU.
        if (!moved) std::this_thread::yield();
    }
}

TEST(ProducerConsumerTest, EveryPayloadArrivesIntactAndInOrder) {
    FrameRings rings(16 * kMargin, kMargin, 8 * kMargin, kMargin);
    ASSERT_TRUE(rings.IsAllocated());
    std::atomic<bool> stop{false};
    // std::thread copies its arguments, so the rings and the non-copyable atomic flag go in
    // through reference wrappers.
    std::thread reader(Produce, std::ref(rings), std::cref(stop));

    uint32_t video = 0;
    uint32_t audio = 0;
    uint32_t damaged = 0;
    uint32_t misordered = 0;
    // A stalled producer ends the loop at the deadline and fails the counts instead of hanging the
    // test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while ((video < kVideoFrames || audio < kAudioChunks) && std::chrono::steady_clock::now() < deadline) {
        bool moved = false;
        VideoRing::Entry frame;
        if (rings.video.Pop(0, &frame)) {
            // The counters count pops, not matches, so one lost or repeated frame makes every
            // later frame count as misordered.
            if (frame.frameNumber != video || frame.dataSize != SizeOf(video, 977)) ++misordered;
            // The payload is ours until the next pop.
            else if (!Intact(frame.payload, video, frame.dataSize))
                ++damaged;
            ++video;
            moved = true;
        }
        AudioRing::Entry chunk;
        if (rings.audio.Pop(&chunk)) {
            if (chunk.timestamp != static_cast<int64_t>(audio) * 1000000000 ||
                chunk.dataSize != SizeOf(audio, 613))
                ++misordered;
            else if (!Intact(chunk.payload, audio, chunk.dataSize))
                ++damaged;
            ++audio;
            moved = true;
        }
        if (!moved) std::this_thread::yield();
    }
    // Set after the loop so the producer leaves even after a timeout; joining before the checks
    // keeps Count from racing with Push.
    stop.store(true);
    reader.join();
    EXPECT_EQ(video, kVideoFrames);
    EXPECT_EQ(audio, kAudioChunks);
    EXPECT_EQ(misordered, 0u);
    EXPECT_EQ(damaged, 0u);
    // Every pushed entry was popped, so neither ring holds anything.
    EXPECT_EQ(rings.video.Count(), 0u);
    EXPECT_EQ(rings.audio.Count(), 0u);
}

}  // namespace
}  // namespace qrn
