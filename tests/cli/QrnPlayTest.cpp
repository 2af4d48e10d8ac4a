// qrn play end to end: a folder and a card played in real time through the engine, the
// statistics it prints, and the sources it refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "CliTestSupport.h"
#include "TestSupport.h"

namespace qrn {
namespace {

using namespace cli_test;
using test::TempDir;

TEST(QrnPlayTest, AFolderPlaysToItsEndAcrossTheRecordingSwitch) {
    TempDir dir;
    for (int number = 1; number <= 2; ++number)
        ASSERT_NO_FATAL_FAILURE(RunRecsim("file " + dir.File("REC" + std::to_string(number) + ".AVI") +
                                          " --resolution vga --seconds 2 --gap 0 --number " +
                                          std::to_string(number)));
    const test::CommandResult r = Qrn("play " + dir.Path() + " --stats --json");
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const nlohmann::json stats = ParseJson(r);
    for (const char* field : {"presented", "reader_skipped", "playback_skipped", "audio_chunks", "drift_ms",
                              "resyncs", "switches", "seconds"})
        EXPECT_TRUE(stats.contains(field)) << field;
    EXPECT_EQ(stats["switches"], 1);
    // 120 frames (and frame 0 again at the end); a loaded machine may skip some, which are counted.
    const int presented = stats["presented"].get<int>();
    EXPECT_GE(presented + stats["reader_skipped"].get<int>() + stats["playback_skipped"].get<int>(), 119);
    EXPECT_GE(presented, 60);
    EXPECT_LE(presented, 122);
    EXPECT_GE(stats["seconds"].get<double>(), 3.5);
    EXPECT_LE(stats["drift_ms"]["min"].get<int>(), stats["drift_ms"]["median"].get<int>());
    EXPECT_LE(stats["drift_ms"]["median"].get<int>(), stats["drift_ms"]["max"].get<int>());
}

TEST(QrnPlayTest, FastSpeedOnACardSkipsMostFramesAndPlaysNoSound) {
    TempDir dir;
    const std::string card = dir.File("card.img");
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + card + " --recordings 1 --resolution vga --seconds 10"));
    const test::CommandResult r = Qrn("play " + card + " --speed 8 --stats --json");
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const nlohmann::json stats = ParseJson(r);
    EXPECT_EQ(stats["audio_chunks"], 0);
    EXPECT_LT(stats["presented"].get<int>(), 150);  // 300 frames at five times: mostly skipped
    EXPECT_GT(stats["reader_skipped"].get<int>() + stats["playback_skipped"].get<int>(), 150);
    EXPECT_LT(stats["seconds"].get<double>(), 8.0);
}

TEST(QrnPlayTest, SecondsAndTheStartFrameBoundThePlayback) {
    TempDir dir;
    const std::string recording = dir.File("REC.AVI");
    ASSERT_NO_FATAL_FAILURE(RunRecsim("file " + recording + " --resolution vga --seconds 5"));
    const test::CommandResult r = Qrn("play " + recording + " --from-frame 90 --seconds 1 --stats");
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("presented"), std::string::npos) << r.out;
    const test::CommandResult json = Qrn("play " + recording + " --from-frame 120 --stats --json");
    ASSERT_EQ(json.exitCode, 0) << Describe(json);
    // From second 4 of 5: about 30 frames (a resynchronising seek on a loaded machine shows a
    // few again), then the end; far fewer than the 150 of the whole recording.
    EXPECT_LE(ParseJson(json)["presented"].get<int>(), 45);
}

TEST(QrnPlayTest, SourcesThatCannotBePlayedAreRefused) {
    TempDir dir;
    const std::string notCard = dir.File("zero.img");
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + notCard + " --unformatted"));
    EXPECT_EQ(Qrn("play " + notCard + " --stats").exitCode, 3);
    const std::string emptyCard = dir.File("nothing.img");
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + emptyCard));
    const test::CommandResult empty = Qrn("play " + emptyCard + " --stats");
    EXPECT_EQ(empty.exitCode, 1) << Describe(empty);
    EXPECT_NE(empty.err.find("no recordings to play"), std::string::npos) << Describe(empty);
    EXPECT_EQ(Qrn("play " + dir.File("missing.avi") + " --stats").exitCode, 1);
    EXPECT_EQ(Qrn("play " + dir.Path() + " --stats").exitCode, 1);  // no recordings in it
    EXPECT_EQ(Qrn("play " + dir.Path() + " --speed 9 --stats").exitCode, 2);
}

}  // namespace
}  // namespace qrn
