// qrn ls end to end: the catalogue and the group list of a simulated card, of a folder and of
// recording files, in plain text and JSON, and the exit codes of sources that are not listable.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "CliTestSupport.h"
#include "TestSupport.h"

namespace qrn {
namespace {

using namespace cli_test;
using test::TempDir;

// The recordings' clock is shown as written, even in summer in a zone with daylight saving.
const std::string kBerlin = "TZ=Europe/Berlin";

// The card is built so that the group order differs from the slot order, and the expected tables
// below follow from that layout.
TEST(QrnLsTest, CardListsTheCatalogueAndTheGroupList) {
    TempDir dir;
    const std::string card = dir.File("card.img");
    // Back-to-back one-second recordings with keys 1, 0, 1, 0; the fourth locked.
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + card +
                                      " --recordings 4 --resolution vga --fps 25 --seconds 1 --gap 0"
                                      " --group-keys 1,0,1,0 --lock 3=0,8 --start \"2026-07-15 10:00:00\""));

    // --json makes standard output one JSON document holding a recordings array and a groups
    // array, and both are checked in full below.
    const test::CommandResult r = Qrn("ls " + card + " --json --password secret", kBerlin);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const nlohmann::json listing = ParseJson(r);
    struct Recording {
        const char* name;
        int slot, key, group;
        const char* start;
        const char* end;
        bool locked;
    };
    // Entries are ordered by group, not by slot: the key 1 recordings in slots 0 and 2 come first
    // as group 1, then slot 1 with key 0 as group 2, then slot 3 as group 3 of its own, although
    // it also has key 0; slot 3 is the locked one.
    const Recording recordings[] = {
        {"PICT0001.AVI", 0, 1, 1, "2026-07-15 10:00:00", "2026-07-15 10:00:01", false},
        {"PICT0003.AVI", 2, 1, 1, "2026-07-15 10:00:02", "2026-07-15 10:00:03", false},
        {"PICT0002.AVI", 1, 0, 2, "2026-07-15 10:00:01", "2026-07-15 10:00:02", false},
        {"PICT0004.AVI", 3, 0, 3, "2026-07-15 10:00:03", "2026-07-15 10:00:04", true},
    };
    // ASSERT rather than EXPECT, because the loop below indexes the listing by the expected count.
    ASSERT_EQ(listing["recordings"].size(), std::size(recordings));
    for (std::size_t i = 0; i < std::size(recordings); ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& got = listing["recordings"][i];
        const Recording& want = recordings[i];
        // index is the position in the listing, so it runs from 0 to 3 whatever the slot is.
        EXPECT_EQ(got["index"], i);
        EXPECT_EQ(got["name"], want.name);
        EXPECT_EQ(got["slot"], want.slot);
        EXPECT_EQ(got["group_key"], want.key);
        EXPECT_EQ(got["group"], want.group);
        EXPECT_EQ(got["start"], want.start);
        EXPECT_EQ(got["end"], want.end);
        EXPECT_EQ(got["locked"], want.locked);
        // lock is 8 for the recording locked with --lock 3=0,8 and 0 for every other recording.
        EXPECT_EQ(got["lock"], want.locked ? 8 : 0);
        EXPECT_EQ(got["damaged"], false);
        EXPECT_EQ(got["fps"], 25);
        EXPECT_EQ(got["frames"], 25);
        EXPECT_EQ(got["resolution"], "VGA");
        // Only the type of size_mib is checked here; its values feed the expected group sizes
        // below.
        EXPECT_TRUE(got["size_mib"].is_number_integer());
    }
    struct Group {
        int first, count;
        const char* start;
        const char* length;
        bool locked;
    };
    // first and count index the recordings array: group 1 spans entries 0 and 1, so it starts at
    // 10:00:00 and runs to the second entry's end at 10:00:03, a length of 00:00:03.
    const Group groups[] = {
        {0, 2, "2026-07-15 10:00:00", "00:00:03", false},
        {2, 1, "2026-07-15 10:00:01", "00:00:01", false},
        {3, 1, "2026-07-15 10:00:03", "00:00:01", true},
    };
    ASSERT_EQ(listing["groups"].size(), std::size(groups));
    for (std::size_t g = 0; g < std::size(groups); ++g) {
        SCOPED_TRACE(g);
        const nlohmann::json& got = listing["groups"][g];
        // Groups are numbered from 1, so entry g carries number g + 1.
        EXPECT_EQ(got["group"], g + 1);
        EXPECT_EQ(got["first"], groups[g].first);
        EXPECT_EQ(got["count"], groups[g].count);
        EXPECT_EQ(got["start"], groups[g].start);
        EXPECT_EQ(got["length"], groups[g].length);
        EXPECT_EQ(got["locked"], groups[g].locked);
        EXPECT_EQ(got["damaged"], false);
        EXPECT_EQ(got["resolution"], "VGA");
        // The expected size is the sum of the group's size_mib values with a floor of 1: two
        // entries of 0 MiB each give "1 MB", not "0 MB".
        int64_t mib = 0;
        for (int k = groups[g].first; k < groups[g].first + groups[g].count; ++k)
            mib += listing["recordings"][k]["size_mib"].get<int64_t>();
        EXPECT_EQ(got["size"], std::to_string(mib > 0 ? mib : 1) + " MB");
    }

    // The plain listing is run without --password and still has to exit 0 on this card.
    const test::CommandResult plain = Qrn("ls " + card, kBerlin);
    ASSERT_EQ(plain.exitCode, 0) << Describe(plain);
    // Recordings show their start on the group's continuous line: the second one of group 1
    // follows the first one's end.
    for (const char* text :
         {"G1-1      2026/07/15 10:00:00", "G1-2      2026/07/15 10:00:01", "G2-1      2026/07/15 10:00:01",
          "G3-1      2026/07/15 10:00:03       25  locked",
          "003 -Locked    VGA        2026/07/15 10:00:03  00:00:01  1 MB"})
        EXPECT_NE(plain.out.find(text), std::string::npos) << text << "\n" << plain.out;
}

// Three drive recordings in one folder, and an extensionless copy of one of them, check that files
// are ordered by start time rather than by name or argument order.
TEST(QrnLsTest, FolderAndFilesListInStartTimeOrder) {
    TempDir dir;
    const std::string folder = dir.File("recordings");
    std::filesystem::create_directory(folder);
    // Names a, b, c hold recordings 3, 1, 2 of a drive, back to back from 10:00:00.
    const std::pair<const char*, int> files[] = {{"a.avi", 3}, {"b.avi", 1}, {"c.avi", 2}};
    for (const auto& [name, number] : files)
        ASSERT_NO_FATAL_FAILURE(
            RunRecsim("file " + folder + "/" + name + " --number " + std::to_string(number) +
                      " --resolution vga --fps 25 --seconds 1 --gap 0 --start \"2026-07-15 10:00:00\""));

    // One recording file whose name has no dot is still that file.
    std::filesystem::copy_file(folder + "/b.avi", dir.File("nodot"));

    struct Case {
        std::string sources;
        std::vector<std::string> names;
        const char* length;
    };
    // The folder lists b, c, a, which are recording numbers 1, 2, 3; two named files come back b
    // before a even though a is given first.
    const Case cases[] = {
        {folder, {folder + "/b.avi", folder + "/c.avi", folder + "/a.avi"}, "00:00:03"},
        // b.avi starts at 10:00:00, a.avi ends at 10:00:03.
        {folder + "/a.avi " + folder + "/b.avi", {folder + "/b.avi", folder + "/a.avi"}, "00:00:03"},
        {dir.File("nodot"), {dir.File("nodot")}, "00:00:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sources);
        const test::CommandResult r = Qrn("ls " + c.sources + " --json", kBerlin);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        const nlohmann::json listing = ParseJson(r);
        ASSERT_EQ(listing["recordings"].size(), c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(listing["recordings"][i]["name"], c.names[i]);
            // Files outside a card have no slot, so slot is null, and every file shares group key
            // 0 and lands in group 1.
            EXPECT_TRUE(listing["recordings"][i]["slot"].is_null());
            EXPECT_EQ(listing["recordings"][i]["group_key"], 0);
            EXPECT_EQ(listing["recordings"][i]["group"], 1);
        }
        // In every case the first entry starts at 10:00:00, the start of recording 1, which is
        // b.avi or its copy.
        EXPECT_EQ(listing["recordings"][0]["start"], "2026-07-15 10:00:00");
        ASSERT_EQ(listing["groups"].size(), 1u);
        EXPECT_EQ(listing["groups"][0]["count"], c.names.size());
        // The length runs from the first start to the last end, gaps included: 3 seconds for the
        // folder and for a plus b, and 1 second for nodot alone.
        EXPECT_EQ(listing["groups"][0]["length"], c.length);
    }
}

// An unformatted card, a formatted card with no recordings and an empty folder cover each refusal
// and each empty result.
TEST(QrnLsTest, SourcesThatCannotBeListed) {
    TempDir dir;
    const std::string blank = dir.File("blank.img");
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + blank + " --unformatted"));
    const std::string emptyCard = dir.File("nothing.img");
    ASSERT_NO_FATAL_FAILURE(RunRecsim("card " + emptyCard));
    std::filesystem::create_directory(dir.File("empty"));

    struct Case {
        std::string arguments;
        int exitCode;
        const char* message;  // in standard error
    };
    // The expected exit codes are 3 for an unformatted card, 1 for a missing path and 2 for no
    // source at all.
    const Case cases[] = {
        {"ls " + blank, 3, "Disk not formatted !!"},
        {"ls " + dir.File("missing"), 1, "no such source"},
        {"ls", 2, ""},
        // A source without recordings lists nothing and says so, as the desktop warns.
        {"ls " + dir.File("empty") + " --json", 0, "Disk data error or no video data!!"},
        {"ls " + emptyCard + " --json", 0, "Disk data error or no video data!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const test::CommandResult r = Qrn(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
        // find of an empty message returns 0, so for the bare ls case only the exit code is really
        // checked.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << Describe(r);
        if (c.exitCode == 0) {
            const nlohmann::json listing = ParseJson(r);
            // An empty source still prints valid JSON with both arrays present and empty, next to
            // the warning on standard error.
            EXPECT_EQ(listing, (nlohmann::json{{"recordings", nlohmann::json::array()},
                                               {"groups", nlohmann::json::array()}}));
        }
    }
}

}  // namespace
}  // namespace qrn
