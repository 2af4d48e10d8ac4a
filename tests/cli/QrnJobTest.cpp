/*
 * Runs qrn's jobs (kml, backup, ls, delete, unlock, repair, password) end to end on cards made by
 * qrn-recsim, checking the files they print, their exit codes and what ls --json reports
 * afterwards. MakeJobCard builds the shared three-group card through RunRecsim, and Lines splits
 * standard output into the printed paths. RunAndSignalOnProgress runs qrn on a pseudo-terminal so
 * that the progress bar is drawn. It sends a signal the first time the bar appears and collects
 * everything written until qrn closes the terminal or a two-minute ceiling passes.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sstream>

#include "CliTestSupport.h"

namespace qrn::cli_test {
namespace {

using test::TempDir;

// getline splits at each newline, so no empty last element follows the final newline.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Three one-second recordings a minute apart (three groups), the second locked, with a GPS log.
std::string MakeJobCard(const TempDir& dir) {
    const std::string image = dir.File("card.img");
    // The three starts fall a minute apart, at 08:00, 08:01 and 08:02, which the file names and
    // listings below rely on.
    RunRecsim("card " + image + " --recordings 3 --seconds 1 --lock 1=0,2 --gps-log");
    return image;
}

TEST(QrnJobTest, KmlWritesAFilePerGroupAndTheGpsLog) {
    TempDir dir;
    const std::string image = MakeJobCard(dir);
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);

    // Files come out in the order the groups are given, each named after its group's start, so
    // group 3 (08:02) comes first.
    const test::CommandResult groups = Qrn("kml " + image + " --group 3 --group 1 -o " + out);
    ASSERT_EQ(groups.exitCode, 0) << Describe(groups);
    const std::vector<std::string> files = Lines(groups.out);
    EXPECT_EQ(files, (std::vector<std::string>{out + "/G2026-12-01-08-02-00.kml",
                                               out + "/G2026-12-01-08-00-00.kml"}));
    // A trailing slash on -o gives the same path without a doubled slash.
    const test::CommandResult log = Qrn("kml " + image + " --gps-log -o " + out + "/");
    ASSERT_EQ(log.exitCode, 0) << Describe(log);
    EXPECT_EQ(Lines(log.out), std::vector<std::string>{out + "/Gps_Log.kml"});
    for (const auto& file : {files[0], files[1], out + "/Gps_Log.kml"}) {
        // xmllint --noout only checks that each file is well-formed XML.
        const test::CommandResult lint = test::RunCommand("xmllint --noout '" + file + "'");
        EXPECT_EQ(lint.exitCode, 0) << file << ": " << lint.err;
    }
}

// Running a job again into the same folder keeps the first run's files: the second takes the
// next free names and prints those.
TEST(QrnJobTest, ASecondRunIntoTheSameFolderWritesBesideTheFirst) {
    TempDir dir;
    const std::string image = MakeJobCard(dir);
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    for (const std::string job : {"backup", "kml"}) {
        SCOPED_TRACE(job);
        const std::string command = job + " " + image + " --group 1 -o " + out;
        const test::CommandResult first = Qrn(command);
        ASSERT_EQ(first.exitCode, 0) << Describe(first);
        ASSERT_EQ(Lines(first.out).size(), 1u) << first.out;
        const std::string firstFile = Lines(first.out)[0];
        const auto firstSize = std::filesystem::file_size(firstFile);
        const test::CommandResult second = Qrn(command);
        ASSERT_EQ(second.exitCode, 0) << Describe(second);
        ASSERT_EQ(Lines(second.out).size(), 1u) << second.out;
        const std::string secondFile = Lines(second.out)[0];
        // The second run picks a new name carrying (2) before the extension and leaves the first
        // file at its old size.
        EXPECT_NE(secondFile, firstFile);
        EXPECT_NE(secondFile.find(" (2)."), std::string::npos) << secondFile;
        EXPECT_TRUE(std::filesystem::exists(secondFile));
        EXPECT_EQ(std::filesystem::file_size(firstFile), firstSize);
    }
}

TEST(QrnJobTest, UnlockAndDeleteChangeTheCardOnlyWithYes) {
    TempDir dir;
    const std::string image = MakeJobCard(dir);
    // Lists the card afresh on each call, so every check sees the card as it is at that moment.
    auto listing = [&] { return ParseJson(Qrn("ls " + image + " --json")); };
    ASSERT_EQ(listing()["recordings"].size(), 3u);
    ASSERT_TRUE(listing()["recordings"][1]["locked"].get<bool>());

    // Without --yes, delete exits 2 with its question on standard error, and the card keeps all
    // three recordings.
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
    // Deleting groups 1 and 3 leaves only the 08:01 recording of group 2.
    EXPECT_EQ(after["recordings"][0]["start"], "2026-12-01 08:01:00");
}

TEST(QrnJobTest, BadGroupChoicesAreCommandLineErrors) {
    TempDir dir;
    const std::string image = MakeJobCard(dir);
    for (const std::string& arguments :
         {"unlock " + image + " --group 4 --yes", "unlock " + image + " --group 0 --yes",
          "unlock " + image + " --yes", "kml " + image + " --all --gps-log -o " + dir.Path(),
          "backup " + image + " --all"}) {
        // Group 4 is past the three groups and group 0 is below the first; each of these lines is
        // a command line error, exit 2.
        const test::CommandResult r = Qrn(arguments);
        EXPECT_EQ(r.exitCode, 2) << arguments << "\n" << Describe(r);
    }
    // A well-formed command on a missing card exits 1 instead.
    const test::CommandResult notACard = Qrn("unlock " + dir.File("missing.img") + " --all --yes");
    EXPECT_EQ(notACard.exitCode, 1) << Describe(notACard);
}

TEST(QrnJobTest, RepairMendsTheDamagedGroupsOnly) {
    TempDir dir;
    const std::string image = dir.File("card.img");
    // power-loss:2 damages the second recording, which ls then lists with 0 frames.
    RunRecsim("card " + image + " --recordings 3 --seconds 2 --damage power-loss:2");
    auto listing = [&] { return ParseJson(Qrn("ls " + image + " --json")); };
    const nlohmann::json before = listing();
    ASSERT_TRUE(before["recordings"][1]["damaged"].get<bool>());
    ASSERT_EQ(before["recordings"][1]["frames"], 0);

    // Group 1 holds no damage, so repair just says so and exits 0.
    const test::CommandResult healthy = Qrn("repair " + image + " --group 1");
    EXPECT_EQ(healthy.exitCode, 0) << Describe(healthy);
    EXPECT_EQ(healthy.out, "No damaged recording in the chosen groups.\n");
    const test::CommandResult repaired = Qrn("repair " + image + " --all");
    ASSERT_EQ(repaired.exitCode, 0) << Describe(repaired);
    const nlohmann::json after = listing();
    EXPECT_FALSE(after["recordings"][1]["damaged"].get<bool>());
    EXPECT_GT(after["recordings"][1]["frames"].get<int>(), 30);
    // Repair must leave the first recording exactly as listed before.
    EXPECT_EQ(after["recordings"][0], before["recordings"][0]);
}

TEST(QrnJobTest, JobsOpenACardOnlyWithItsPassword) {
    TempDir dir;
    const std::string image = MakeJobCard(dir);
    // An empty --old sets a password on the freshly made card.
    const test::CommandResult set = Qrn("password " + image + " --old '' --new 4321");
    ASSERT_EQ(set.exitCode, 0) << Describe(set);
    const test::CommandResult refused = Qrn("unlock " + image + " --all --yes");
    // Without the password, the job exits 4.
    EXPECT_EQ(refused.exitCode, 4) << Describe(refused);
    EXPECT_TRUE(
        ParseJson(Qrn("ls " + image + " --json --password 4321"))["recordings"][1]["locked"].get<bool>());
    // --password is accepted before the subcommand as well as after it.
    const test::CommandResult accepted = Qrn("--password 4321 unlock " + image + " --all --yes");
    EXPECT_EQ(accepted.exitCode, 0) << Describe(accepted);
    EXPECT_FALSE(
        ParseJson(Qrn("ls " + image + " --json --password 4321"))["recordings"][1]["locked"].get<bool>());
}

// qrn run on a pseudo-terminal (so that it draws its progress bar), sent `signal` as soon as
// the bar first shows.
struct SignalledRun {
    // True once the signal has been sent.
    bool signalled = false;
    bool exited = false;  // rather than killed by the signal
    int exitCode = -1;
    std::string terminal;  // everything qrn wrote
};

SignalledRun RunAndSignalOnProgress(const std::vector<std::string>& arguments,
                                    const std::string& progressLabel, int signal) {
    SignalledRun run;
    std::vector<std::string> words{test::QrnBinary()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into `words`, which outlives the exec call below.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    // If forkpty fails, the run reports no signal, which the test asserts on.
    if (child < 0) return run;
    // The child gets the pseudo-terminal as its standard streams and becomes qrn. If execv fails,
    // _exit(127) ends it without running the test process's exit handlers.
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The ceiling only ends a hung run; the loop ends when qrn closes the terminal.
    constexpr int kCeilingMs = 120000;
    for (;;) {
        pollfd readable{terminal, POLLIN, 0};
        const int ready = ::poll(&readable, 1, kCeilingMs);
        if (ready < 0 && errno == EINTR) continue;
        // A timeout or a poll error kills qrn, so waitpid below cannot hang.
        if (ready <= 0) {
            ::kill(child, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO: qrn has gone and the terminal is closed
        run.terminal.append(buffer, static_cast<std::size_t>(got));
        // The whole collected text is searched, since the label and its bracket may arrive in
        // different reads; the signal goes out only once.
        if (!run.signalled && run.terminal.find(progressLabel + " [") != std::string::npos) {
            ::kill(child, signal);
            run.signalled = true;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    // exited stays false when the signal itself ended qrn.
    run.exited = WIFEXITED(status);
    if (run.exited) run.exitCode = WEXITSTATUS(status);
    return run;
}

TEST(QrnJobTest, AStopSignalStopsTheBackupAsStopDoes) {
    TempDir dir;
    const std::string image = dir.File("card.img");
    // Long enough that the backup is still copying when the signal arrives.
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + image + " --recordings 2 --seconds 40"));
    const nlohmann::json before = ParseJson(Qrn("ls " + image + " --json"));
    const struct {
        int signal;
        int exitCode;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    // The expected exit codes are 128 plus the signal number: 2 for SIGINT and 15 for SIGTERM.
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        const std::string out = dir.File("out" + std::to_string(c.signal));
        std::filesystem::create_directory(out);
        const SignalledRun run =
            RunAndSignalOnProgress({"backup", image, "--all", "-o", out}, "Backup", c.signal);
        ASSERT_TRUE(run.signalled) << run.terminal;
        // A clean exit shows that qrn caught the signal and stopped the job itself.
        ASSERT_TRUE(run.exited) << "killed by the signal instead of stopping the job\n" << run.terminal;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.terminal;
        EXPECT_NE(run.terminal.find("stopped by signal"), std::string::npos) << run.terminal;
        EXPECT_EQ(run.terminal.find("100%"), std::string::npos) << "the backup ran to its end\n"
                                                                << run.terminal;
        // Stopping the backup must leave the card's listing as it was before.
        EXPECT_EQ(ParseJson(Qrn("ls " + image + " --json")), before) << "the card changed";
    }
}

}  // namespace
}  // namespace qrn::cli_test
