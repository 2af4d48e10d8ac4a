// The engine's operations and states: open, play, pause, seek while paused and while playing,
// stop, the end of the playlist, and what it does with bad requests and failing decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "EngineTestSupport.h"
#include "WaitUntil.h"
#include "base/Trace.h"
#include "playback/rings/FrameRingLimits.h"

namespace qrn::test {
namespace {

constexpr int32_t kPlaying = PlayCtrl::kPlaying;
constexpr int32_t kPaused = PlayCtrl::kPaused;
constexpr int32_t kStopped = PlayCtrl::kStopped;

// Frames shown since `from` went forward one by one or by skips, never back, and each was a
// whole picture.
void ExpectForward(const std::vector<PresentedFrame>& frames, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i].jpeg) << "frame " << frames[i].frame;
        if (i > from) {
            EXPECT_GT(frames[i].frame, frames[i - 1].frame) << "at " << i;
        }
    }
}

TEST(PlayCtrlStateTest, OpenPlayPauseSeekAndStop) {
    TestPlayCtrl engine;
    const std::string path = SharedRecordings().Get(0, 6);
    engine.SetPlaylist(MakePlaylist({path}));

    ASSERT_EQ(engine.PlayIndex(0), 0);
    EXPECT_EQ(engine.GetState(), kStopped);
    auto frames = engine.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame, 0u);
    EXPECT_EQ(frames[0].slot, 0u);
    EXPECT_TRUE(frames[0].jpeg);
    ASSERT_GE(engine.Events().size(), 2u);
    EXPECT_EQ(engine.Events()[0].event, PlayCtrl::kEventOpened);
    EXPECT_EQ(engine.Events()[1].event, PlayCtrl::kEventFrameCount);
    EXPECT_EQ(engine.Events()[1].value, 6 * kFps);

    // Play: frames follow frame 0 in order.
    ASSERT_EQ(engine.Play(), 0);
    EXPECT_EQ(engine.GetState(), kPlaying);
    EXPECT_TRUE(engine.IsPlaying());
    ASSERT_TRUE(engine.WaitForFrames(15));
    ASSERT_EQ(engine.Pause(), 0);
    EXPECT_EQ(engine.GetState(), kPaused);
    EXPECT_GE(engine.IndexOfEvent(PlayCtrl::kEventThreadStarted), 0);
    EXPECT_GE(engine.IndexOfEvent(PlayCtrl::kEventPaused), 0);
    frames = engine.Frames();
    ExpectForward(frames, 0, frames.size());
    EXPECT_EQ(engine.Pause(), 1);  // not playing

    // Seek while paused: to the start of the second that holds the frame, shown at once.
    const std::size_t events = engine.Events().size();
    const int32_t reached = engine.SeekFrame(45);
    EXPECT_EQ(reached, kFps);
    EXPECT_EQ(engine.IndexOfEvent(PlayCtrl::kEventSeekDone, reached, events), static_cast<int>(events));
    EXPECT_EQ(engine.Frames().back().frame, static_cast<uint32_t>(reached));
    EXPECT_EQ(engine.GetState(), kPaused);

    // Play resumes after the frame on screen.
    const std::size_t shown = engine.Frames().size();
    ASSERT_EQ(engine.Play(), 0);
    ASSERT_TRUE(engine.WaitForFrames(shown + 5));
    frames = engine.Frames();
    EXPECT_EQ(frames[shown].frame, static_cast<uint32_t>(reached) + 1);
    ExpectForward(frames, shown, frames.size());

    // Seek while playing: the target comes back at once, the frame reached with event 7.
    const std::size_t beforeSeek = engine.Events().size();
    EXPECT_EQ(engine.SeekFrame(100), 100);
    ASSERT_TRUE(engine.WaitForEvent(PlayCtrl::kEventSeekDone, 3 * kFps, beforeSeek));
    ASSERT_TRUE(engine.WaitFor([&] { return engine.Frames().back().frame >= 100; }));
    EXPECT_EQ(engine.GetState(), kPlaying);

    // Stop while playing: stopped, then frame 0 on screen and paused.
    const std::size_t beforeStop = engine.Events().size();
    ASSERT_EQ(engine.Stop(), 0);
    EXPECT_FALSE(engine.IsPlaying());
    EXPECT_EQ(engine.GetState(), kPaused);
    EXPECT_GE(engine.IndexOfEvent(PlayCtrl::kEventStopped, -1, beforeStop), 0);
    EXPECT_EQ(engine.Frames().back().frame, 0u);

    // Stop while paused does the same on the controlling thread.
    engine.SeekFrame(60);
    const std::size_t beforeSecondStop = engine.Events().size();
    EXPECT_EQ(engine.Stop(), 0);
    EXPECT_GE(engine.IndexOfEvent(PlayCtrl::kEventStopped, -1, beforeSecondStop), 0);
    EXPECT_EQ(engine.Frames().back().frame, 0u);
    EXPECT_EQ(engine.GetState(), kPaused);
}

struct EndCase {
    const char* name;
    bool byPath;       // OpenFile instead of PlayIndex
    bool audioDevice;  // without one the recording plays silently
};

class PlayCtrlEndTest : public testing::TestWithParam<EndCase> {};

TEST_P(PlayCtrlEndTest, LastRecordingEndsPausedOnFrameZero) {
    const EndCase& c = GetParam();
    TraceCapture traces;
    TestPlayCtrl engine;
    engine.SetAudio(c.audioDevice, 0);
    const std::string path = SharedRecordings().Get(1, 2);
    if (c.byPath) {
        ASSERT_EQ(engine.OpenFile(path), 0);
    } else {
        engine.SetPlaylist(MakePlaylist({path}));
        ASSERT_EQ(engine.PlayIndex(0), 0);
    }
    ASSERT_EQ(engine.Play(), 0);
    ASSERT_TRUE(engine.WaitForEvent(PlayCtrl::kEventPlaylistEnd, -1));
    ASSERT_TRUE(engine.WaitFor([&] { return traces.Contains("PlayCtrl::ProcessBufferMode END \n"); }));
    EXPECT_EQ(engine.GetState(), kPaused);

    const auto frames = engine.Frames();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames.back().frame, 0u);
    // Everything up to the last frame was played before the end was reported.
    uint32_t highest = 0;
    for (const auto& f : frames) highest = std::max(highest, f.frame);
    // (A loaded machine may make the reader or the playback thread skip frames, which they count.)
    const uint64_t skipped =
        engine.GetStatistics().readerSkipped.load() + engine.GetStatistics().playbackSkipped.load();
    EXPECT_GE(highest + skipped, static_cast<uint64_t>(2 * kFps - 1));
    EXPECT_EQ(engine.IndexOfEvent(PlayCtrl::kEventIndexChanged), -1);
    if (c.audioDevice)
        EXPECT_GE(engine.Chunks().size(), 1u);
    else
        EXPECT_EQ(engine.GetStatistics().audioSubmitted.load(), 0u);

    // Play again starts after frame 0.
    const std::size_t shown = frames.size();
    ASSERT_EQ(engine.Play(), 0);
    ASSERT_TRUE(engine.WaitForFrames(shown + 3));
    EXPECT_EQ(engine.Frames()[shown].frame, 1u);
    EXPECT_EQ(engine.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, PlayCtrlEndTest,
                         testing::Values(EndCase{"ByPath", true, true},
                                         EndCase{"ByIndexSilent", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayCtrlStateTest, BadRequestsChangeNothing) {
    TestPlayCtrl engine;
    // Nothing open.
    EXPECT_EQ(engine.PlayIndex(0), -1);  // empty playlist
    EXPECT_EQ(engine.Play(), 1);
    EXPECT_EQ(engine.Pause(), 1);
    EXPECT_EQ(engine.Stop(), 1);
    EXPECT_EQ(engine.SeekFrame(10), 1);

    engine.SetPlaylist(MakePlaylist({SharedRecordings().Get(0, 3), SharedRecordings().Missing()}));
    for (int32_t index : {-1, 2, 1000}) EXPECT_EQ(engine.PlayIndex(index), -1) << index;
    EXPECT_EQ(engine.GetState(), PlayCtrl::kNothingOpen);
    EXPECT_TRUE(engine.Events().empty());
    EXPECT_EQ(engine.SetRepeatRange(1, 0), 0);
    EXPECT_EQ(engine.SetRepeatRange(0, 2), 0);
    EXPECT_EQ(engine.SetRepeatRange(-1, 1), 0);

    // A recording that cannot be opened leaves nothing open and nothing shown.
    EXPECT_NE(engine.PlayIndex(1), 0);
    EXPECT_EQ(engine.GetState(), PlayCtrl::kNothingOpen);
    EXPECT_TRUE(engine.Frames().empty());
    EXPECT_EQ(engine.Play(), 1);
    EXPECT_EQ(engine.Back(), 0);  // to entry 0, which opens
    EXPECT_EQ(engine.GetState(), kStopped);
    EXPECT_EQ(engine.Back(), -1);

    // Seeks outside the recording stay inside it.
    EXPECT_EQ(engine.SeekFrame(-5), 0);
    EXPECT_EQ(engine.Frames().back().frame, 0u);
    const int32_t last = engine.SeekFrame(100000);
    EXPECT_EQ(last, 2 * kFps);  // the start of the last second
    EXPECT_EQ(engine.Frames().back().frame, static_cast<uint32_t>(last));
    EXPECT_EQ(engine.GetState(), kPaused);

    EXPECT_EQ(engine.CloseRecording(), 0);
    EXPECT_FALSE(engine.IsOpen());
    EXPECT_EQ(engine.Play(), 1);
    EXPECT_EQ(engine.SeekFrame(3), 1);

    EXPECT_NE(engine.Next(), 0);  // entry 1 cannot be opened
    EXPECT_EQ(engine.GetPlaylistIndex(), 1);
    EXPECT_EQ(engine.Next(), -1);  // past the last entry
}

TEST(PlayCtrlStateTest, DecoderThatCannotSeekRestartsFromTheFirstFrame) {
    TestPlayCtrl engine;
    engine.slotA.failSeeks = true;
    ASSERT_EQ(engine.OpenFile(SharedRecordings().Get(0, 3)), 0);
    const std::size_t events = engine.Events().size();
    EXPECT_EQ(engine.SeekFrame(45), 0);
    EXPECT_EQ(engine.IndexOfEvent(PlayCtrl::kEventSeekDone, 0, events), static_cast<int>(events));
    EXPECT_EQ(engine.Frames().back().frame, 0u);

    // While playing, too: reading starts again at frame 0 and goes on.
    ASSERT_EQ(engine.Play(), 0);
    ASSERT_TRUE(engine.WaitForFrames(8));
    const std::size_t shown = engine.Frames().size();
    const std::size_t beforeSeek = engine.Events().size();
    EXPECT_EQ(engine.SeekFrame(60), 60);
    ASSERT_TRUE(engine.WaitForEvent(PlayCtrl::kEventSeekDone, 0, beforeSeek));
    ASSERT_TRUE(engine.WaitFor([&] {
        const auto frames = engine.Frames();
        for (std::size_t i = shown; i < frames.size(); ++i)
            if (frames[i].frame == 1) return true;
        return false;
    }));
    EXPECT_EQ(engine.Stop(), 0);
}

// Pause or Stop called from a hand-off on the playback thread must not wait for that thread.
TEST(PlayCtrlStateTest, PauseOrStopFromThePlaybackThreadDoesNotHang) {
    for (const int32_t event : {PlayCtrl::kEventPaused, PlayCtrl::kEventStopped}) {
        SCOPED_TRACE(event);
        TestPlayCtrl engine;
        ASSERT_EQ(engine.OpenFile(SharedRecordings().Get(0, 3)), 0);
        engine.OnPresent([event](TestPlayCtrl& e, const PresentedFrame& f) {
            if (f.frame != 10) return;
            if (event == PlayCtrl::kEventPaused)
                e.Pause();
            else
                e.Stop();
        });
        ASSERT_EQ(engine.Play(), 0);
        ASSERT_TRUE(engine.WaitForEvent(event, -1));
        ASSERT_TRUE(engine.WaitFor([&] { return engine.GetState() == kPaused; }));
        engine.OnPresent(nullptr);
        EXPECT_EQ(engine.IndexOfEvent(PlayCtrl::kEventPlaylistEnd), -1);
        // The engine still works from the controlling thread.
        EXPECT_EQ(engine.Play(), 0);
        EXPECT_EQ(engine.Stop(), 0);
        EXPECT_EQ(engine.Frames().back().frame, 0u);
    }
}

// A seek asked for as the last frame goes out, when the reader has already finished: playing
// goes on from the target instead of the request being lost (and every later seek refused).
TEST(PlayCtrlStateTest, SeekDuringTheLastFramePlaysOnFromTheTarget) {
    TestPlayCtrl engine;
    const uint32_t last = 2 * kFps - 1;
    ASSERT_EQ(engine.OpenFile(SharedRecordings().Get(1, 2)), 0);
    std::atomic<bool> asked{false};
    const uint64_t drainedBefore = engine.GetStatistics().readerDrained.load();
    engine.OnPresent([&asked, last, drainedBefore](TestPlayCtrl& e, const PresentedFrame& f) {
        if (f.frame != last || asked.exchange(true)) return;
        EXPECT_EQ(e.SeekFrame(40), 40);
        // Held here until the reader has seen the rings drained and finished.
        EXPECT_TRUE(WaitUntil([&] { return e.GetStatistics().readerDrained.load() > drainedBefore; }));
    });
    ASSERT_EQ(engine.Play(), 0);
    ASSERT_TRUE(engine.WaitForEvent(PlayCtrl::kEventPlaylistEnd, -1));
    ASSERT_TRUE(engine.WaitFor([&] { return engine.GetState() == kPaused; }));
    engine.OnPresent(nullptr);

    const int seek = engine.IndexOfEvent(PlayCtrl::kEventSeekDone, kFps);
    ASSERT_GE(seek, 0);
    EXPECT_LT(seek, engine.IndexOfEvent(PlayCtrl::kEventPlaylistEnd));
    // The second after the target played again, up to the last frame.
    const auto frames = engine.Frames();
    std::size_t lastShown = 0;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].frame == last) ++lastShown;
    // Twice, unless a loaded machine made the second pass skip it (skips are counted).
    const uint64_t skipped =
        engine.GetStatistics().readerSkipped.load() + engine.GetStatistics().playbackSkipped.load();
    if (skipped == 0) {
        EXPECT_EQ(lastShown, 2u);
    }
    EXPECT_GE(lastShown, 1u);
    EXPECT_EQ(frames.back().frame, 0u);
    EXPECT_EQ(engine.SeekFrame(45), kFps);
}

// A recording that vanishes under the reader: its reads fail, the video ends, nothing hangs.
TEST(PlayCtrlStateTest, RecordingCutShortDuringPlaybackEndsWithoutHanging) {
    TestPlayCtrl engine;
    const std::string copy = SharedRecordings().Dir().File("cut.avi");
    std::filesystem::copy_file(SharedRecordings().Get(2, 3), copy,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(engine.OpenFile(copy), 0);
    ASSERT_EQ(engine.Play(), 0);
    ASSERT_TRUE(engine.WaitForFrames(5));
    std::filesystem::resize_file(copy, 600);
    ASSERT_TRUE(engine.WaitForEvent(PlayCtrl::kEventPlaylistEnd, -1));
    EXPECT_EQ(engine.Stop(), 0);
    EXPECT_EQ(engine.CloseRecording(), 0);
}

// A recording written without sound whose frame 1 is larger than the video ring takes: that
// frame is left out with a trace, the others play silently to the end.
TEST(PlayCtrlStateTest, OversizedFrameIsDroppedAndSoundlessRecordingPlays) {
    const std::string path = SharedRecordings().Dir().File("oversized.avi");
    {
        YQAVICodec writer;
        VideoFormat video;
        video.formatId = kVideoFormatMjpeg;
        video.width = 1280;
        video.height = 720;
        video.bytesPerLine = 1280 * 3;
        ASSERT_EQ(writer.Open(path, video, VideoCodecDescription{}, kFps, AudioFormat{}), 0);
        for (uint32_t n = 0; n < kFps; ++n) {
            std::vector<uint8_t> frame(n == 1 ? kVideoByteRingMargin + 1000 : 1000, 0x55);
            frame[0] = 0xFF;
            frame[1] = 0xD8;
            frame[frame.size() - 2] = 0xFF;
            frame[frame.size() - 1] = 0xD9;
            ASSERT_EQ(writer.WriteVideo(frame.data(), static_cast<uint32_t>(frame.size())), 0);
        }
        ASSERT_EQ(writer.AVIEnc::Close(), 0);
    }
    TraceCapture traces;
    TestPlayCtrl engine;
    ASSERT_EQ(engine.OpenFile(path), 0);
    ASSERT_EQ(engine.Play(), 0);
    ASSERT_TRUE(engine.WaitForEvent(PlayCtrl::kEventPlaylistEnd, -1));
    // The end is reported before frame 0 is shown again; paused means it has been.
    ASSERT_TRUE(engine.WaitFor([&] { return engine.GetState() == kPaused; }));
    EXPECT_TRUE(
        traces.Contains("PlayCtrl::ReadThread() - video frame 1 of 2360296 bytes too large, dropped \n"));
    const auto frames = engine.Frames();
    std::vector<uint32_t> shown;
    for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
        EXPECT_TRUE(frames[i].jpeg);
        shown.push_back(frames[i].frame);
    }
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 1u), 0);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    // Played to the end: the last frame, unless a loaded machine made the reader or the
    // playback thread skip frames, which they count.
    const uint64_t skipped =
        engine.GetStatistics().readerSkipped.load() + engine.GetStatistics().playbackSkipped.load();
    EXPECT_GE(shown.back() + skipped, static_cast<uint64_t>(kFps - 1));
    EXPECT_TRUE(engine.Chunks().empty());
}

}  // namespace
}  // namespace qrn::test
