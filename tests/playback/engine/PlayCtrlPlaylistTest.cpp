// Playing a playlist: the gapless switch to the recording the opener made ready, entries that
// cannot be played, and repeat ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "base/Trace.h"

namespace qrn::test {
namespace {

// Index of the first frame shown from playlist entry `file`, or -1.
int FirstFrameOf(const std::vector<PresentedFrame>& frames, uint32_t file) {
    // Linear scan that returns the first match. It returns -1 when the entry never reached the
    // screen, which the skip test relies on to show that the bad entry produced no frame.
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].file == file) return static_cast<int>(i);
    return -1;
}

TEST(PlayCtrlPlaylistTest, NextRecordingFollowsWithoutAGap) {
    TraceCapture traces;
    TestPlayCtrl engine;
    Recordings& recordings = SharedRecordings();
    engine.SetPlaylist(MakePlaylist({recordings.Get(0, 2), recordings.Get(1, 2)}));
    ASSERT_EQ(engine.PlayIndex(0), 0);
    ASSERT_EQ(engine.Play(), 0);
    ASSERT_TRUE(engine.WaitForEvent(PlayCtrl::kEventPlaylistEnd, -1));
    // The playlist end is reported before frame 0 is shown again, so the test waits for the paused
    // state to be sure the final frame is in the list.
    ASSERT_TRUE(engine.WaitFor([&] { return engine.GetState() == PlayCtrl::kPaused; }));

    const auto frames = engine.Frames();
    const int first = FirstFrameOf(frames, 1);
    // Greater than zero, so the second recording did not come first and the frame at first - 1
    // exists to be checked.
    ASSERT_GT(first, 0);
    EXPECT_EQ(frames[static_cast<std::size_t>(first)].frame, 0u);
    // Slot 1 is the decoder the opener made ready for the next entry, so the switch used it rather
    // than reopening slot 0.
    EXPECT_EQ(frames[static_cast<std::size_t>(first)].slot, 1u);
    EXPECT_TRUE(frames[static_cast<std::size_t>(first)].jpeg);
    // The first recording was played to (nearly) its end before it.
    EXPECT_EQ(frames[static_cast<std::size_t>(first) - 1].file, 0u);
    // A two-second recording has frames 0 to 2 * kFps - 1. This allows the last two frames to be
    // missing at the hand-over and still counts as played to the end.
    EXPECT_GE(frames[static_cast<std::size_t>(first) - 1].frame, static_cast<uint32_t>(2 * kFps - 3));
    for (std::size_t i = static_cast<std::size_t>(first); i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].file, 1u);
        EXPECT_EQ(frames[i].slot, 1u);
    }
    // After the playlist ends, frame 0 of the last recording is put back on screen. This matches
    // the single seek to 0 in slotB below.
    EXPECT_EQ(frames.back().frame, 0u);
    EXPECT_EQ(engine.GetPlaylistIndex(), 1);

    // The switch's events, in order, between the two recordings.
    const auto events = engine.Events();
    const int at = engine.IndexOfEvent(PlayCtrl::kEventSwitching);
    ASSERT_GE(at, 0);
    // Ensures the five expected events after the switch exist before they are indexed.
    ASSERT_GE(events.size(), static_cast<std::size_t>(at) + 5);
    const std::vector<std::pair<int32_t, int32_t>> expected{{PlayCtrl::kEventSwitching, 0},
                                                            {PlayCtrl::kEventClosed, 0},
                                                            {PlayCtrl::kEventOpened, 0},
                                                            {PlayCtrl::kEventFrameCount, 2 * kFps},
                                                            {PlayCtrl::kEventIndexChanged, 1}};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(events[static_cast<std::size_t>(at) + k].event, expected[k].first) << k;
        EXPECT_EQ(events[static_cast<std::size_t>(at) + k].value, expected[k].second) << k;
    }
    // Searching from just after the first switch proves there was exactly one switching event.
    EXPECT_EQ(engine.IndexOfEvent(PlayCtrl::kEventSwitching, -1, static_cast<std::size_t>(at) + 1), -1);

    // One run of the playback thread and no seek until the end: the rings were never reset.
    EXPECT_EQ(traces.Count("ProcessBufferMode() Start , file index 0 .. \n"), 1u);
    EXPECT_TRUE(engine.slotA.Seeks().empty());
    // The only seek on the second slot is the one that shows frame 0 after the end. Any seek
    // during the switch would appear here as well.
    EXPECT_EQ(engine.slotB.Seeks(), std::vector<uint32_t>{0});  // frame 0 shown at the end
    EXPECT_EQ(engine.GetStatistics().switches.load(), 1u);
    // Sound went on into the second recording.
    bool secondSound = false;
    // Any chunk from slot 1 proves that audio from the second recording was submitted.
    for (const auto& chunk : engine.Chunks()) secondSound = secondSound || chunk.slot == 1;
    EXPECT_TRUE(secondSound);
}

struct SkipCase {
    const char* name;
    bool zeroFrames;  // else the entry's file is missing
};

class PlayCtrlSkipTest : public testing::TestWithParam<SkipCase> {};

TEST_P(PlayCtrlSkipTest, UnplayableEntryIsReportedAndSkipped) {
    TestPlayCtrl engine;
    Recordings& recordings = SharedRecordings();
    const std::string bad =
        GetParam().zeroFrames ? recordings.ZeroFrames(recordings.Get(1, 2)) : recordings.Missing();
    engine.SetPlaylist(MakePlaylist({recordings.Get(0, 2), bad, recordings.Get(2, 2)}));
    ASSERT_EQ(engine.PlayIndex(0), 0);
    ASSERT_EQ(engine.Play(), 0);
    ASSERT_TRUE(engine.WaitForEvent(PlayCtrl::kEventPlaylistEnd, -1));

    // The skipped index is reported before the one after it starts.
    const int skipped = engine.IndexOfEvent(PlayCtrl::kEventIndexChanged, 1);
    const int next = engine.IndexOfEvent(PlayCtrl::kEventIndexChanged, 2);
    ASSERT_GE(skipped, 0);
    ASSERT_GT(next, skipped);
    // Immediately before the skipped index is reported, the engine reports a frame count of 0 for
    // that entry, whichever way it failed.
    EXPECT_EQ(engine.Events()[static_cast<std::size_t>(skipped) - 1].event, PlayCtrl::kEventFrameCount);
    EXPECT_EQ(engine.Events()[static_cast<std::size_t>(skipped) - 1].value, 0);

    const auto frames = engine.Frames();
    EXPECT_EQ(FirstFrameOf(frames, 1), -1);
    const int first = FirstFrameOf(frames, 2);
    ASSERT_GT(first, 0);
    EXPECT_EQ(frames[static_cast<std::size_t>(first)].frame, 0u);
    // The entry after the skipped one still plays in slot 1, the slot following slot 0.
    EXPECT_EQ(frames[static_cast<std::size_t>(first)].slot, 1u);
    EXPECT_EQ(engine.GetPlaylistIndex(), 2);
}

INSTANTIATE_TEST_SUITE_P(Entries, PlayCtrlSkipTest,
                         testing::Values(SkipCase{"Missing", false}, SkipCase{"ZeroFrames", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RepeatCase {
    const char* name;
    int32_t first;
    int32_t last;
    std::vector<int32_t> indices;  // the indices switched to, in order
};

class PlayCtrlRepeatTest : public testing::TestWithParam<RepeatCase> {};

TEST_P(PlayCtrlRepeatTest, RangeLoops) {
    const RepeatCase& c = GetParam();
    TestPlayCtrl engine;
    Recordings& recordings = SharedRecordings();
    // One-second recordings keep each loop short, so several index changes arrive quickly.
    engine.SetPlaylist(MakePlaylist({recordings.Get(0, 1), recordings.Get(1, 1), recordings.Get(2, 1)}));
    ASSERT_EQ(engine.PlayIndex(c.first), 0);
    // A valid range returns 1. Invalid ranges return 0, as the state tests show.
    ASSERT_EQ(engine.SetRepeatRange(c.first, c.last), 1);
    ASSERT_EQ(engine.Play(), 0);

    auto switchedTo = [&] {
        std::vector<int32_t> indices;
        for (const auto& e : engine.Events())
            if (e.event == PlayCtrl::kEventIndexChanged) indices.push_back(e.value);
        return indices;
    };
    ASSERT_TRUE(engine.WaitFor([&] { return switchedTo().size() >= c.indices.size(); }));
    EXPECT_TRUE(engine.IsPlaying());
    EXPECT_EQ(engine.Stop(), 0);
    auto indices = switchedTo();
    // More switches may land before Stop takes effect, so only the first expected ones are
    // compared.
    indices.resize(c.indices.size());
    EXPECT_EQ(indices, c.indices);
    EXPECT_EQ(engine.IndexOfEvent(PlayCtrl::kEventPlaylistEnd), -1);
    // Each loop starts the recording again at its first frame, alternating the slots.
    const auto frames = engine.Frames();
    uint32_t starts = 0;
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (frames[i].frame == 0 && frames[i].slot != frames[i - 1].slot) ++starts;
    EXPECT_GE(starts, c.indices.size());
}

INSTANTIATE_TEST_SUITE_P(Ranges, PlayCtrlRepeatTest,
                         testing::Values(RepeatCase{"One", 1, 1, {1, 1, 1}},
                                         RepeatCase{"Two", 0, 1, {1, 0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qrn::test
