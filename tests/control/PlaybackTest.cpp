// Playing through the facade: a folder played to its end across a recording switch, the sound
// that comes out of the SDL disk driver in step with the picture, and a card that goes away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "ControlTestSupport.h"
#include "TestSupport.h"
#include "ToneMaker.h"
#include "WaitUntil.h"

namespace qrn::test {
namespace {

using Clock = std::chrono::steady_clock;

bool WaitForState(MediaPlayCtrl& engine, int32_t state) {
    return WaitUntil([&] { return engine.GetState() == state; }, kWait);
}

recsim::RecordingSpec BackToBack(int seconds) {
    recsim::RecordingSpec spec;
    spec.width = 640, spec.height = 480, spec.seconds = seconds;
    spec.gapSeconds = 0;
    return spec;
}

TEST(FacadePlayback, AFolderPlaysToItsEndAcrossTheSwitch) {
    TempDir dir;
    WriteRecordings(dir, BackToBack(2), 2);
    Facade facade;
    ASSERT_NE(facade.engine, nullptr);
    MediaPlayCtrl& engine = *facade.engine;
    engine.SetSourceKind(RecordingCatalogue::kSourceFiles);
    ASSERT_EQ(engine.LoadFileList(dir.Path()), 2);
    ASSERT_EQ(engine.PlayIndex(0), 0);
    const auto range = facade.Await(UM_POSITION_RANGE);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->value, 60);

    ASSERT_EQ(facade.control.Play(), 0);
    const auto next = facade.Await(UM_PLAY_NEXT);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->value, 1);
    ASSERT_TRUE(facade.Await(UM_PLAY_END));
    EXPECT_TRUE(WaitForState(engine, PlayCtrl::kPaused));
    EXPECT_EQ(engine.GetStatistics().switches.load(), 1u);
    EXPECT_GT(engine.PresentedFrames(), 60u);
    EXPECT_GT(facade.surface.PresentCount(), 60u);
}

// The captured sound as samples.
std::vector<int16_t> ReadCapture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return samples;
}

// Rising zero crossings in samples [from, from + count).
int Crossings(const std::vector<int16_t>& samples, std::size_t from, std::size_t count) {
    int rising = 0;
    for (std::size_t i = from + 1; i < from + count && i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0) ++rising;
    return rising;
}

TEST(FacadePlayback, TheToneOfEachRecordingIsHeardWhileItsPictureIsShown) {
    TempDir dir;
    const int seconds = 3;
    WriteRecordings(dir, BackToBack(seconds), 2);
    const std::string capture = dir.File("played.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY");  // paced like a sound card

    double switchedAfter = 0;  // seconds from Play to the picture of the second recording
    {
        Facade facade;
        ASSERT_NE(facade.engine, nullptr);
        facade.engine->SetSourceKind(RecordingCatalogue::kSourceFiles);
        ASSERT_EQ(facade.engine->LoadFileList(dir.Path()), 2);
        ASSERT_EQ(facade.engine->PlayIndex(0), 0);
        const Clock::time_point started = Clock::now();
        ASSERT_EQ(facade.control.Play(), 0);
        ASSERT_TRUE(facade.Await(UM_PLAY_NEXT));
        switchedAfter = std::chrono::duration<double>(Clock::now() - started).count();
        ASSERT_TRUE(facade.Await(UM_PLAY_END));
        EXPECT_GE(facade.engine->GetStatistics().audioSubmitted.load(), 2u * seconds - 1);
    }  // the engine and its sound output are gone: the capture is complete
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    const std::vector<int16_t> samples = ReadCapture(capture);
    const std::size_t rate = recsim::ToneMaker::kSampleRate;
    ASSERT_GT(samples.size(), 2 * seconds * rate);
    // Tenths of a second at the first recording's pitch, then at the second's: where the pitch
    // changes is when the second recording's sound was heard.
    const std::size_t tenth = rate / 10;
    const double first = recsim::ToneMaker::Frequency(0), second = recsim::ToneMaker::Frequency(1);
    std::size_t change = 0;
    bool heardFirst = false;
    for (std::size_t at = 0; at + tenth <= samples.size(); at += tenth) {
        const double hz = Crossings(samples, at, tenth) * 10.0;
        if (std::abs(hz - first) <= 20) heardFirst = true;
        if (heardFirst && std::abs(hz - second) <= 20) {
            change = at;
            break;
        }
    }
    ASSERT_TRUE(heardFirst);
    ASSERT_GT(change, 0u) << "the second recording's tone was never heard";
    const double heardAfter = static_cast<double>(change) / rate;
    // The capture starts when playback starts (after the reader's settling time); the picture
    // switched when the clock, pulled by the sound's latency, reached the second recording.
    EXPECT_NEAR(heardAfter, switchedAfter, 0.5);
    EXPECT_NEAR(heardAfter, seconds, 0.7);
}

TEST(FacadePlayback, ACardThatGoesAwayIsReportedAndStopDoesNotHang) {
    TempDir dir;
    recsim::CardImageSpec spec;
    spec.recordings = 2;
    spec.recording.width = 640, spec.recording.height = 480, spec.recording.seconds = 20;
    const std::string card = MakeCard(dir, "card.img", spec);
    ASSERT_FALSE(card.empty());

    Facade facade;
    ASSERT_NE(facade.engine, nullptr);
    const SourceOpenResult opened = facade.control.OpenSource({SourceForm::kCard, {card}, ""});
    ASSERT_TRUE(opened.Opened());
    ASSERT_EQ(opened.recordings, 2);
    ASSERT_EQ(facade.engine->PlayIndex(0), 0);
    ASSERT_EQ(facade.control.Play(), 0);
    ASSERT_TRUE(facade.Await(UM_POSITION));
    ASSERT_EQ(::truncate(card.c_str(), 0), 0);
    EXPECT_TRUE(facade.Await(UM_SOURCE_CLOSED));
    facade.control.Stop();
    EXPECT_FALSE(facade.engine->IsPlaying());
}

}  // namespace
}  // namespace qrn::test
