#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "CliTestSupport.h"

namespace qrn::cli_test {
namespace {

using test::TempDir;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Three one-second recordings a minute apart (three groups), the second locked, with a GPS log.
std::string MakeJobCard(const TempDir& dir) {
    const std::string image = dir.File("card.img");
    RunRecsim("card " + image + " --recordings 3 --seconds 1 --lock 1=0,2 --gps-log");
    return image;
}

TEST(QrnJobTest, KmlWritesAFilePerGroupAndTheGpsLog) {
    TempDir dir;
    const std::string image = MakeJobCard(dir);
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);

    const test::CommandResult groups = Qrn("kml " + image + " --group 3 --group 1 -o " + out);
    ASSERT_EQ(groups.exitCode, 0) << Describe(groups);
    const std::vector<std::string> files = Lines(groups.out);
    EXPECT_EQ(files, (std::vector<std::string>{out + "/G2026-12-01-08-02-00.kml",
                                               out + "/G2026-12-01-08-00-00.kml"}));
    const test::CommandResult log = Qrn("kml " + image + " --gps-log -o " + out + "/");
    ASSERT_EQ(log.exitCode, 0) << Describe(log);
    EXPECT_EQ(Lines(log.out), std::vector<std::string>{out + "/Gps_Log.kml"});
    for (const auto& file : {files[0], files[1], out + "/Gps_Log.kml"}) {
        const test::CommandResult lint = test::RunCommand("xmllint --noout '" + file + "'");
        EXPECT_EQ(lint.exitCode, 0) << file << ": " << lint.err;
    }
}

TEST(QrnJobTest, UnlockAndDeleteChangeTheCardOnlyWithYes) {
    TempDir dir;
    const std::string image = MakeJobCard(dir);
    auto listing = [&] { return ParseJson(Qrn("ls " + image + " --json")); };
    ASSERT_EQ(listing()["recordings"].size(), 3u);
    ASSERT_TRUE(listing()["recordings"][1]["locked"].get<bool>());

    const test::CommandResult unconfirmed = Qrn("delete " + image + " --group 2");
    EXPECT_EQ(unconfirmed.exitCode, 2) << Describe(unconfirmed);
    EXPECT_NE(unconfirmed.err.find("Sure to delete it ?"), std::string::npos);
    EXPECT_EQ(listing()["recordings"].size(), 3u);

    const test::CommandResult unlocked = Qrn("unlock " + image + " --group 2 --yes");
    ASSERT_EQ(unlocked.exitCode, 0) << Describe(unlocked);
    EXPECT_FALSE(listing()["recordings"][1]["locked"].get<bool>());

    const test::CommandResult deleted = Qrn("delete " + image + " --group 1 --group 3 --yes");
    ASSERT_EQ(deleted.exitCode, 0) << Describe(deleted);
    const nlohmann::json after = listing();
    ASSERT_EQ(after["recordings"].size(), 1u);
    EXPECT_EQ(after["recordings"][0]["start"], "2026-12-01 08:01:00");
}

TEST(QrnJobTest, BadGroupChoicesAreCommandLineErrors) {
    TempDir dir;
    const std::string image = MakeJobCard(dir);
    for (const std::string& arguments :
         {"unlock " + image + " --group 4 --yes", "unlock " + image + " --group 0 --yes",
          "unlock " + image + " --yes", "kml " + image + " --all --gps-log -o " + dir.Path(),
          "backup " + image + " --all"}) {
        const test::CommandResult r = Qrn(arguments);
        EXPECT_EQ(r.exitCode, 2) << arguments << "\n" << Describe(r);
    }
    const test::CommandResult notACard = Qrn("unlock " + dir.File("missing.img") + " --all --yes");
    EXPECT_EQ(notACard.exitCode, 1) << Describe(notACard);
}

TEST(QrnJobTest, RepairMendsTheDamagedGroupsOnly) {
    TempDir dir;
    const std::string image = dir.File("card.img");
    RunRecsim("card " + image + " --recordings 3 --seconds 2 --damage power-loss:2");
    auto listing = [&] { return ParseJson(Qrn("ls " + image + " --json")); };
    const nlohmann::json before = listing();
    ASSERT_TRUE(before["recordings"][1]["damaged"].get<bool>());
    ASSERT_EQ(before["recordings"][1]["frames"], 0);

    const test::CommandResult healthy = Qrn("repair " + image + " --group 1");
    EXPECT_EQ(healthy.exitCode, 0) << Describe(healthy);
    EXPECT_EQ(healthy.out, "No damaged recording in the chosen groups.\n");
    const test::CommandResult repaired = Qrn("repair " + image + " --all");
    ASSERT_EQ(repaired.exitCode, 0) << Describe(repaired);
    const nlohmann::json after = listing();
    EXPECT_FALSE(after["recordings"][1]["damaged"].get<bool>());
    EXPECT_GT(after["recordings"][1]["frames"].get<int>(), 30);
    EXPECT_EQ(after["recordings"][0], before["recordings"][0]);
}

TEST(QrnJobTest, JobsOpenACardOnlyWithItsPassword) {
    TempDir dir;
    const std::string image = MakeJobCard(dir);
    const test::CommandResult set = Qrn("password " + image + " --old '' --new 4321");
    ASSERT_EQ(set.exitCode, 0) << Describe(set);
    const test::CommandResult refused = Qrn("unlock " + image + " --all --yes");
    EXPECT_EQ(refused.exitCode, 4) << Describe(refused);
    EXPECT_TRUE(
        ParseJson(Qrn("ls " + image + " --json --password 4321"))["recordings"][1]["locked"].get<bool>());
    const test::CommandResult accepted = Qrn("--password 4321 unlock " + image + " --all --yes");
    EXPECT_EQ(accepted.exitCode, 0) << Describe(accepted);
    EXPECT_FALSE(
        ParseJson(Qrn("ls " + image + " --json --password 4321"))["recordings"][1]["locked"].get<bool>());
}

}  // namespace
}  // namespace qrn::cli_test
