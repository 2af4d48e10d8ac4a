// Pacing: the reader's frame skipping at fast and slow speeds, the audio latency pulling the
// video clock, the resynchronisation on drift, and the return to normal speed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "base/Trace.h"

namespace qrn::test {
namespace {

const char kDriftTrace[] = "Audio drift ~~~~~~~~ ";

bool HasTraceStartingWith(const TraceCapture& traces, const std::string& start) {
    for (const auto& text : traces.Texts())
        if (text.rfind(start, 0) == 0) return true;
    return false;
}

TEST(PlayCtrlPacingTest, FastestSpeedReadsAboutOneFrameInFive) {
    TestPlayCtrl engine;
    const uint32_t total = 4 * kFps;
    ASSERT_EQ(engine.OpenFile(SharedRecordings().Get(3, 4)), 0);
    engine.SetSpeed(8);
    EXPECT_EQ(engine.GetSpeed(), 8);
    ASSERT_EQ(engine.Play(), 0);
    ASSERT_TRUE(engine.WaitForEvent(PlayCtrl::kEventPlaylistEnd, -1));

    const uint64_t skipped = engine.GetStatistics().readerSkipped.load();
    EXPECT_GE(skipped, total * 3 / 5);
    EXPECT_LT(skipped, total);
    const auto frames = engine.Frames();
    EXPECT_LE(frames.size(), total * 2 / 5);
    for (std::size_t i = 2; i + 1 < frames.size(); ++i) EXPECT_GT(frames[i].frame, frames[i - 1].frame);
    // No sound away from normal speed.
    EXPECT_TRUE(engine.Chunks().empty());
    EXPECT_GE(engine.IndexOfEvent(PlayCtrl::kEventSpeedChanged, 8), 0);
}

TEST(PlayCtrlPacingTest, SlowestSpeedReadsEveryFrame) {
    TestPlayCtrl engine;
    ASSERT_EQ(engine.OpenFile(SharedRecordings().Get(3, 4)), 0);
    engine.SetSpeed(0);
    ASSERT_EQ(engine.Play(), 0);
    ASSERT_TRUE(engine.WaitForFrames(7));
    EXPECT_EQ(engine.Stop(), 0);

    EXPECT_EQ(engine.GetStatistics().readerSkipped.load(), 0u);
    // Frame 0 was shown by the open; playing goes on from frame 1.
    const auto frames = engine.Frames();
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(frames[i].frame, static_cast<uint32_t>(i)) << i;
    EXPECT_TRUE(engine.Chunks().empty());
}

// The reader sleeps while the rings are full and is woken when the playback side takes
// something: about one wakeup per frame taken, never one per millisecond of playing.
TEST(PlayCtrlPacingTest, ReaderWakesAboutOncePerFrameTaken) {
    const struct {
        const char* name;
        int32_t speed;
    } cases[] = {{"normal speed", PlayCtrl::kNormalSpeed}, {"five times", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlayCtrl engine;
        const uint32_t seconds = 3;
        ASSERT_EQ(engine.OpenFile(SharedRecordings().Get(2, seconds)), 0);
        engine.SetSpeed(c.speed);
        ASSERT_EQ(engine.Play(), 0);
        ASSERT_TRUE(engine.WaitForEvent(PlayCtrl::kEventPlaylistEnd, -1));
        const PlayCtrl::Statistics& statistics = engine.GetStatistics();
        // Every wakeup follows a frame or chunk taken, a measurement window's end (one a second
        // of reading) or a hand-shake; a reader polling each millisecond would wake thousands of
        // times.
        const uint64_t taken = engine.Frames().size() + statistics.playbackSkipped.load() + seconds;
        EXPECT_LE(statistics.readerWakeups.load(), 2 * taken + 2 * seconds + 10);
        EXPECT_EQ(statistics.readerDrained.load(), 1u) << "one reader run ended with the rings drained";
    }
}

struct SyncCase {
    const char* name;
    int32_t extraLatencyMs;  // sound heard this much later than queued
    bool resync;
};

class PlayCtrlSyncTest : public testing::TestWithParam<SyncCase> {};

TEST_P(PlayCtrlSyncTest, LatencyMovesTheClockOrResynchronises) {
    const SyncCase& c = GetParam();
    TraceCapture traces;
    TestPlayCtrl engine;
    engine.SetAudio(true, c.extraLatencyMs);
    ASSERT_EQ(engine.OpenFile(SharedRecordings().Get(3, 4)), 0);
    ASSERT_EQ(engine.Play(), 0);
    const auto& statistics = engine.GetStatistics();

    if (c.resync) {
        ASSERT_TRUE(engine.WaitFor([&] { return HasTraceStartingWith(traces, kDriftTrace); }));
        EXPECT_TRUE(engine.WaitFor([&] { return engine.IndexOfEvent(PlayCtrl::kEventSeekDone) >= 0; }));
        EXPECT_GE(statistics.resyncs.load(), 1u);
        EXPECT_FALSE(engine.slotA.Seeks().empty());
        EXPECT_GT(statistics.drift[0].load(), 300);
    } else {
        ASSERT_TRUE(engine.WaitFor([&] { return statistics.driftCount.load() >= 3; }));
        // The first chunk finds the clock off by the extra latency and moves it; after that the
        // sound queued matches the lead.
        EXPECT_GE(statistics.drift[0].load(), c.extraLatencyMs);
        EXPECT_LE(statistics.drift[0].load(), 290);
        for (uint32_t i = 1; i < 3; ++i) EXPECT_LE(std::abs(statistics.drift[i].load()), 20) << i;
        EXPECT_EQ(statistics.resyncs.load(), 0u);
        EXPECT_FALSE(HasTraceStartingWith(traces, kDriftTrace));
        EXPECT_TRUE(engine.slotA.Seeks().empty());
    }
    EXPECT_EQ(engine.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Latencies, PlayCtrlSyncTest,
                         testing::Values(SyncCase{"WithinLimit", 150, false},
                                         SyncCase{"BeyondLimit", 400, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayCtrlPacingTest, BackToNormalSpeedSeeksToTheCurrentFrame) {
    TestPlayCtrl engine;
    ASSERT_EQ(engine.OpenFile(SharedRecordings().Get(0, 6)), 0);
    ASSERT_EQ(engine.Play(), 0);
    ASSERT_TRUE(engine.WaitForFrames(10));
    engine.SetSpeed(6);
    ASSERT_TRUE(engine.WaitForEvent(PlayCtrl::kEventSpeedChanged, 6));
    const std::size_t fast = engine.Frames().size();
    ASSERT_TRUE(engine.WaitForFrames(fast + 20));
    const std::size_t chunksBefore = engine.Chunks().size();
    engine.SetSpeed(4);
    ASSERT_TRUE(engine.WaitForEvent(PlayCtrl::kEventSpeedChanged, 4));
    ASSERT_TRUE(engine.WaitFor([&] { return engine.Chunks().size() > chunksBefore; }));
    const auto frames = engine.Frames();
    EXPECT_EQ(engine.Stop(), 0);

    // One seek, to a frame reached at the fast speed; sound starts again from its second.
    const auto seeks = engine.slotA.Seeks();
    ASSERT_GE(seeks.size(), 1u);
    EXPECT_GE(seeks[0], frames[fast].frame);
    const auto chunks = engine.Chunks();
    EXPECT_EQ(chunks[chunksBefore].timestamp, static_cast<int64_t>(seeks[0] / kFps) * 1000000000);
}

}  // namespace
}  // namespace qrn::test
