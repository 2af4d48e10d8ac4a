// The byte rings' space rule, their wrap with its wait, and that a popped payload survives
// the writer until the next pop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "RingTestSupport.h"
#include "playback/rings/ByteRing.h"
#include "playback/rings/FrameRings.h"

namespace qrn {
namespace {

using ringtest::kSmallCapacity;
using ringtest::kSmallMargin;

// Moves the write position to `write` and the read position to `read`. A write position
// behind the read one is reached the way the writer reaches it: through a wrap.
void Place(ByteRing& ring, uint32_t write, uint32_t read) {
    const std::atomic<bool> stop{true};
    ring.Reset();
    ring.SetReadPosition(ring.Base() + read);
    if (write < read) {
        do ring.Advance(ring.Margin() / 2, stop);
        while (ring.WriteOffset() != 0);
    }
    ASSERT_LE(ring.WriteOffset(), write);
    while (ring.WriteOffset() < write)
        ring.Advance(std::min(write - ring.WriteOffset(), ring.Margin()), stop);
    ASSERT_EQ(ring.WriteOffset(), write);
    ASSERT_EQ(ring.ReadOffset(), read);
}

TEST(ByteRingTest, SpaceRule) {
    struct Case {
        uint32_t write;
        uint32_t read;
        bool room;
    };
    // Margin 1000, capacity 4000. A writer behind the reader needs more than a margin between
    // them: 1101 - 100 is enough, 1100 - 100 is not.
    const Case cases[] = {
        {0, 0, true},      {2500, 0, true},    {2500, 2500, true}, {2999, 1200, true},
        {100, 1101, true}, {100, 1100, false}, {1000, 3500, true}, {2000, 3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "write " << c.write << " read " << c.read);
        ByteRing ring(kSmallCapacity, kSmallMargin);
        ASSERT_TRUE(ring.IsAllocated());
        Place(ring, c.write, c.read);
        EXPECT_EQ(ring.HasRoom(), c.room);
    }
}

TEST(ByteRingTest, RefusesWhatItCannotHold) {
    const std::atomic<bool> stop{false};
    // Fewer than four margins cannot guarantee progress round the ring.
    EXPECT_FALSE(ByteRing(3999, 1000).IsAllocated());
    EXPECT_FALSE(ByteRing(4000, 0).IsAllocated());
    ByteRing ring(kSmallCapacity, kSmallMargin);
    const std::vector<uint8_t> big = ringtest::Pattern(3, kSmallMargin + 1);
    EXPECT_EQ(ring.Store(big.data(), kSmallMargin + 1, stop), nullptr);
    EXPECT_EQ(ring.WriteOffset(), 0u);
    const uint8_t* stored = ring.Store(big.data(), kSmallMargin, stop);
    ASSERT_EQ(stored, ring.Base());
    EXPECT_TRUE(std::equal(stored, stored + kSmallMargin, big.begin()));
    EXPECT_EQ(ring.WriteOffset(), kSmallMargin);
    // Positions outside the ring are not taken for the read position.
    ring.SetReadPosition(big.data());
    EXPECT_EQ(ring.ReadOffset(), 0u);
}

// With the engine's own sizes: a frame that leaves a margin or less before the end makes the
// writer wait until the playback side has moved past the first margin, then restart at the base.
TEST(ByteRingTest, WrapWaitsForTheFirstMarginToBeReleased) {
    struct Case {
        uint32_t capacity;
        uint32_t margin;
    };
    const Case cases[] = {{kVideoByteRingBytes, kVideoByteRingMargin},
                          {kAudioByteRingBytes, kAudioByteRingMargin}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        ByteRing ring(c.capacity, c.margin);
        ASSERT_TRUE(ring.IsAllocated());
        const std::atomic<bool> stop{true};  // so that the wait ends at once
        while (ring.WriteOffset() + 2 * c.margin < c.capacity) {
            ASSERT_TRUE(ring.HasRoom());
            ASSERT_TRUE(ring.Advance(c.margin, stop));
        }
        ASSERT_TRUE(ring.HasRoom());
        const uint32_t last = ring.WriteOffset();
        ASSERT_LE(last + c.margin, c.capacity);  // the largest payload still fits
        EXPECT_FALSE(ring.Advance(c.margin, stop));
        EXPECT_EQ(ring.WriteOffset(), last + c.margin);
        EXPECT_FALSE(ring.HasRoom());

        ring.SetReadPosition(ring.Base() + c.margin - 1);
        EXPECT_FALSE(ring.HasRoom());
        EXPECT_NE(ring.WriteOffset(), 0u);
        ring.SetReadPosition(ring.Base() + c.margin);
        EXPECT_FALSE(ring.HasRoom());  // restarted at the base, but exactly a margin behind
        EXPECT_EQ(ring.WriteOffset(), 0u);
        ring.SetReadPosition(ring.Base() + c.margin + 1);
        EXPECT_TRUE(ring.HasRoom());
        EXPECT_EQ(ring.WritePosition(), ring.Base());
    }
}

// The playback side copies a frame out after popping it; until its next pop the writer must
// not reuse the frame's bytes, whatever sizes it writes.
TEST(ByteRingTest, PoppedPayloadSurvivesUntilTheNextPop) {
    const std::vector<std::vector<uint32_t>> writerSizes = {{500, 1000}, {1000}, {300}, {1, 999}, {700, 50}};
    for (const std::vector<uint32_t>& sizes : writerSizes) {
        SCOPED_TRACE(sizes.front());
        VideoRing ring(kSmallCapacity, kSmallMargin);
        const std::atomic<bool> stop{true};
        int32_t drops = 0;
        // Frames of 1000, 1000 and 600 bytes; the third is the one the playback side holds.
        const uint32_t frameSizes[] = {1000, 1000, 600};
        uint32_t frame = 1;
        for (uint32_t size : frameSizes) {
            const std::vector<uint8_t> bytes = ringtest::Pattern(frame, size);
            ASSERT_TRUE(ring.Bytes().HasRoom());
            const uint8_t* payload = ring.Bytes().Store(bytes.data(), size, stop);
            ASSERT_NE(payload, nullptr);
            ASSERT_TRUE(ring.Push(ringtest::VideoEntry(frame++, payload, size), 4, &drops));
        }
        VideoRing::Entry held;
        ASSERT_TRUE(ring.Pop(2, &held));
        ASSERT_EQ(held.frameNumber, 3u);
        const std::vector<uint8_t> expected = ringtest::Pattern(3, 600);

        // The writer fills whatever room it is given with bytes of its own.
        std::vector<uint8_t> filler(kSmallMargin, 0xEE);
        for (size_t i = 0; ring.Bytes().HasRoom() && i < 100; ++i)
            ASSERT_NE(ring.Bytes().Store(filler.data(), sizes[i % sizes.size()], stop), nullptr);
        EXPECT_TRUE(std::equal(held.payload, held.payload + held.dataSize, expected.begin()));
    }
}

}  // namespace
}  // namespace qrn
