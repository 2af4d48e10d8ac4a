// qrn settings, password, firmware and speedtest end to end, and the password check of the
// commands that open a card's recordings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "CardContent.h"
#include "CliTestSupport.h"
#include "TestSupport.h"

namespace qrn {
namespace {

using namespace cli_test;
using test::CommandResult;
using test::ContentHash;
using test::TempDir;

// The size of the settings sector left out of the before and after hashes, so a settings or
// password write may change only these 512 bytes.
constexpr int64_t kSector = 512;

// Returns size bytes read from offset as a string; bytes past the end of the file stay '\0', so
// the result always has exactly size characters.
std::string ReadText(const std::string& path, int64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    return bytes;
}

// The settings are taken to lie 0x2400 past the table_address that qrn table reports; EXPECT lets
// a failed table run continue, and value() then falls back to 0, giving 0x2400 alone.
int64_t SettingsAddress(const std::string& card) {
    const CommandResult table = Qrn("table " + card + " --json");
    EXPECT_EQ(table.exitCode, 0) << Describe(table);
    return ParseJson(table).value("table_address", int64_t{0}) + 0x2400;
}

TEST(QrnPasswordTest, SetCheckChangeClearAndTheCommandsItGuards) {
    TempDir dir;
    const std::string card = dir.File("card.img");
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + card + " --recordings 1 --seconds 1"));
    const int64_t settings = SettingsAddress(card);
    // A hash of the card with the settings sector left out, compared again at the end of the test.
    const uint64_t outside = ContentHash(card, {{settings, kSector}});

    CommandResult r = Qrn("password " + card + " --new 'pass word'");
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, "Password setting finished !!\n");
    // printf %s writes the password with no trailing newline, which would change the digest; the
    // first 32 characters of md5sum's output are the hex digest that must appear as text at the
    // start of the settings.
    const CommandResult md5sum = test::RunCommand("printf %s 'pass word' | md5sum");
    ASSERT_EQ(md5sum.exitCode, 0);
    EXPECT_EQ(ReadText(card, settings, 32), md5sum.out.substr(0, 32));

    const std::string recording = card + ":PICT0001";
    // Every command that reads recordings is refused with 4 while a password is set, table is not
    // refused, and misuse of the password options themselves is a usage error, 2.
    const struct {
        std::string arguments;
        int exitCode;
        const char* message;  // on standard error
    } cases[] = {
        {"ls " + card, 4, "Wrong password !!"},
        {"ls " + card + " --password pass", 4, "Wrong password !!"},
        {"info " + recording, 4, "Wrong password !!"},
        {"snapshot " + recording + " --frame 0 -o " + dir.File("a.jpg"), 4, "Wrong password !!"},
        {"play " + card + " --stats --password x", 4, "Wrong password !!"},
        {"ls " + card + " --password 'pass word'", 0, ""},
        {"info " + recording + " --password 'pass word'", 0, ""},
        {"table " + card, 0, ""},  // reads the table without it
        {"password " + card + " --check 'pass word'", 0, ""},
        {"password " + card + " --check ''", 4, "Wrong password !!"},
        {"password " + card + " --new x", 4, "Please enter the old password!!"},
        {"password " + card + " --old pass --new x", 4, "The old password is not correct !!"},
        {"password " + card, 2, ""},
        {"password " + card + " --check a --new b", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        r = Qrn(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << Describe(r);
    }
    // No refused case may have changed the stored digest.
    EXPECT_EQ(ReadText(card, settings, 32), md5sum.out.substr(0, 32)) << "a refused change wrote";
    // The whole of what a check prints, accepted and refused.
    r = Qrn("password " + card + " --check 'pass word'");
    // An accepted check prints only to standard output and a refused one only to standard error;
    // joining out and err with a bar pins both streams at once.
    EXPECT_EQ(r.out + "|" + r.err, "Password accepted\n|") << Describe(r);
    r = Qrn("password " + card + " --check wrong");
    EXPECT_EQ(r.out + "|" + r.err, "|Wrong password !!\n") << Describe(r);
    // Without --yes, firmware asks, writes nothing and says so on standard error.
    r = Qrn("firmware " + card + " " + card);
    EXPECT_EQ(r.err,
              "Are you sure you want to upload the firmware to the SD card?\n"
              "qrn: nothing was written; give --yes to go ahead\n")
        << Describe(r);

    // An empty --new clears the password: the 32 digest bytes become zeros, and any password is
    // accepted afterwards.
    r = Qrn("password " + card + " --old 'pass word' --new ''");
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(ReadText(card, settings, 32), std::string(32, '\0'));
    EXPECT_EQ(Qrn("ls " + card + " --password anything").exitCode, 0);
    // Only the settings sector may differ from how it was at the start of the test.
    EXPECT_EQ(ContentHash(card, {{settings, kSector}}), outside) << "written outside the settings sector";
}

TEST(QrnSettingsTest, ShowWriteKeepAndRefuse) {
    TempDir dir;
    const std::string card = dir.File("card.img");
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + card));
    const int64_t settings = SettingsAddress(card);
    const uint64_t outside = ContentHash(card, {{settings, kSector}});

    // A freshly built card reports its device settings as not set.
    CommandResult r = Qrn("settings " + card, "TZ=UTC0");
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("Device settings: not set"), std::string::npos) << r.out;
    r = Qrn("settings " + card + " --fps 15");
    // On such a card a partial update is a usage error, exit 2.
    EXPECT_EQ(r.exitCode, 2) << "a card without device settings needs all five: " << Describe(r);

    r = Qrn("settings " + card + " --resolution vga --fps 15 --tv pal --mic off --gsensor 3,4,20");
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, "Device setting finished !!\n");
    // Compares 17 bytes at settings + 0x20; the two bytes at 0x28 are read back from the card
    // itself, so only the 8 bytes before them and the 7 after them are pinned.
    EXPECT_EQ(ReadText(card, settings + 0x20, 17), std::string("\0\0\0\0\0\0\0\x01", 8) +
                                                       ReadText(card, settings + 0x28, 2) +
                                                       std::string("\x00\x00\x01\x03\x04\x14\x55", 7));
    // This later write changes only resolution and time zone; the listing that follows proves that
    // frame rate, TV out, microphone and G-sensor were kept.
    r = Qrn("settings " + card + " --resolution 720p --timezone -5");
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    r = Qrn("settings " + card);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out,
              "Resolution: 720P\nFrame rate: 15\nTV out: PAL\nMicrophone: Off\nG-Sensor: 3,4,20\n"
              "Time zone: GMT -5\n");
    // Each out-of-range or unknown value is a usage error, exit 2.
    for (const char* bad : {" --gsensor 0,4,5", " --gsensor 1,2", " --timezone 13", " --tv secam"})
        EXPECT_EQ(Qrn("settings " + card + bad).exitCode, 2) << bad;
    EXPECT_EQ(ContentHash(card, {{settings, kSector}}), outside) << "written outside the settings sector";

    // Cards of 2 GiB or less, and drives without the recorder's layout.
    const std::string small = dir.File("small.img"), blank = dir.File("blank.img");
    // 4194304 sectors of 512 bytes is exactly 2 GiB, which is refused with exit 1, while the blank
    // card of default size is refused as unformatted with 3.
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + small + " --unformatted --sectors 4194304"));
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + blank + " --unformatted"));
    for (const auto& [image, exitCode] : {std::pair{small, 1}, std::pair{blank, 3}}) {
        const uint64_t untouched = ContentHash(image);
        // settings, speedtest and password --new all name the image in their refusal.
        for (const auto& [verb, rest] :
             {std::pair{"settings", ""}, std::pair{"speedtest", ""}, std::pair{"password", " --new x"}}) {
            r = Qrn(std::string(verb) + " " + image + rest);
            EXPECT_EQ(r.exitCode, exitCode) << Describe(r);
            EXPECT_NE(r.err.find("Please make sure your disk is " + image + " ."), std::string::npos)
                << Describe(r);
        }
        // The check alone differs: the small card refuses it with 1 and the capacity message,
        // while the blank card gives exit 0.
        r = Qrn("password " + image + " --check x");
        EXPECT_EQ(r.exitCode, image == small ? 1 : 0) << Describe(r);
        if (image == small) {
            EXPECT_NE(r.err.find("The card capacity can't be less than 2G !!"), std::string::npos)
                << Describe(r);
        }
        // No refused command may change either image.
        EXPECT_EQ(ContentHash(image), untouched) << "a refused card was written";
    }
}

TEST(QrnFirmwareTest, UploadAndItsRefusals) {
    TempDir dir;
    const std::string card = dir.File("card.img"), foreign = dir.File("foreign.img");
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + card));
    // A card built with a different first label, which firmware refuses as not formatted.
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + foreign + " --first-label 'NO NAME    '"));
    // A boot-loader image needs no stored checksum.
    std::string image(716800, '\x5A');
    image.replace(0, 6, "YQBOOT");
    const std::string file = dir.File("fw.bin"), shortFile = dir.File("short.bin");
    std::ofstream(file, std::ios::binary) << image;
    // A prefix of 0x9FFFF bytes, that is 655359, is refused as not a valid file.
    std::ofstream(shortFile, std::ios::binary) << image.substr(0, 0x9FFFF);
    // Hashes of both whole cards; every refusal below must leave them unchanged.
    const uint64_t before = ContentHash(card), foreignBefore = ContentHash(foreign);

    const struct {
        std::string arguments;
        int exitCode;
        const char* message;
    } refusals[] = {
        {"firmware " + card + " " + file, 2, "Are you sure you want to upload the firmware to the SD card?"},
        {"firmware " + card + " " + shortFile + " --yes", 1, "This is not a valid file !!"},
        {"firmware " + card + " " + file + " --slot 100 --yes", 2, ""},
        {"firmware " + foreign + " " + file + " --yes", 3, "Disk not formatted !!"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.arguments);
        const CommandResult r = Qrn(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << Describe(r);
    }
    EXPECT_EQ(ContentHash(card), before);
    EXPECT_EQ(ContentHash(foreign), foreignBefore);

    // Slot 100 is refused with 2 above; slot 120 is accepted and written at 0x7800000.
    const CommandResult r = Qrn("firmware " + card + " " + file + " --slot 120 --yes");
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, "Firmware upload finished !!\n");
    // The four bytes after the first word hold the length, little-endian: 0x000AF000 is 716800.
    EXPECT_EQ(ReadText(card, 0x7800000 + 4, 4), std::string("\x00\xF0\x0A\x00", 4))
        << "written length 716800";
    // The image itself follows one sector after that header.
    EXPECT_EQ(ReadText(card, 0x7800000 + kSector, image.size()), image);
}

TEST(QrnSpeedTestTest, ReportsBothSpeedsAndLeavesTheCardAsItWas) {
    TempDir dir;
    const std::string card = dir.File("card.img");
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + card + " --recordings 1 --seconds 1"));
    // The whole card is hashed, so the speed test must leave every byte as it found it.
    const uint64_t before = ContentHash(card);
    const CommandResult r = Qrn("speedtest " + card);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_TRUE(
        std::regex_match(r.out, std::regex("Read speed :[0-9]+ kB/sec  Write speed :[0-9]+ kB/sec\n")))
        << r.out;
    EXPECT_EQ(ContentHash(card), before);
}

// A card this user may read but not write: the settings can be shown, nothing can be written
// or checked, and the refusal is a permission refusal.
TEST(QrnMaintenancePermissionTest, ReadOnlyCardExitsWith5) {
    // Running qrn as another user needs root, so without it the test is skipped rather than
    // failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run qrn as another user";
    if (!HaveTool("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    TempDir dir;
    // 0711 lets the unprivileged user reach the card by its path without being able to list the
    // directory.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0711), 0);
    const std::string card = dir.File("card.img");
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + card));
    // With 0644 the card can be read but not written by uid 65534.
    ASSERT_EQ(::chmod(card.c_str(), 0644), 0);
    const uint64_t before = ContentHash(card);
    const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    // Showing the settings only reads the card, so it succeeds as that user.
    EXPECT_EQ(Qrn("settings " + card, nobody).exitCode, 0);
    // Every writer, the password check, the speed test and ls are all expected to exit 5.
    for (const std::string& arguments :
         {"settings " + card + " --timezone 3", "password " + card + " --check x",
          "password " + card + " --new x", "speedtest " + card, "ls " + card}) {
        const CommandResult r = Qrn(arguments, nobody);
        EXPECT_EQ(r.exitCode, 5) << arguments << "\n" << Describe(r);
    }
    EXPECT_EQ(ContentHash(card), before);
}

// A card another program is writing (it holds the card's lock, as the test does here with
// flock) is refused at once by every qrn command that writes it: the busy message, exit 1,
// nothing written.
TEST(QrnCardBusyTest, WritersRefuseACardAnotherProgramIsWriting) {
    TempDir dir;
    const std::string card = dir.File("card.img");
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + card + " --recordings 1 --seconds 1"));
    const std::string firmware = dir.File("firmware.bin");
    {
        // A valid image: one word of 1 in the checked part, and that sum stored at 0xFFC.
        std::string bytes(0xA0000, '\0');
        bytes[0xFFC] = 1;
        bytes[0x1000] = 1;
        std::ofstream(firmware, std::ios::binary) << bytes;
    }
    const uint64_t before = ContentHash(card);
    // O_CLOEXEC keeps this descriptor, and with it the lock, out of the qrn processes the test
    // starts.
    const int holder = ::open(card.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // LOCK_NB makes the test fail at once, instead of waiting, if the card were already locked.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    for (const std::string& command :
         {"format " + card + " --yes", "unformat " + card + " --yes", "settings " + card + " --timezone 3",
          "password " + card + " --new 1234", "firmware " + card + " " + firmware + " --yes",
          "speedtest " + card, "unlock " + card + " --all --yes", "delete " + card + " --all --yes"}) {
        SCOPED_TRACE(command);
        const CommandResult r = Qrn(command);
        // Each writer gives up with exit 1 and the busy message rather than waiting for the lock.
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_NE(r.err.find("qrn: the card is busy: another program is writing to it\n"), std::string::npos)
            << Describe(r);
    }
    EXPECT_EQ(ContentHash(card), before) << "a refused command wrote the card";
    // Readers are not writers: listing the card still works while it is held.
    const CommandResult listed = Qrn("ls " + card);
    EXPECT_EQ(listed.exitCode, 0) << Describe(listed);
    ::close(holder);
    const CommandResult r = Qrn("settings " + card + " --timezone 3");
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
}

}  // namespace
}  // namespace qrn
