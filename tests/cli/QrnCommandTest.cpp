// qrn end to end: drives, table, format and unformat run as a separate program on sparse
// card images, their exit codes and JSON, and their results checked with FAT tools made by
// others. Nothing here writes to a block device: refusals of devices use /dev/null, missing
// paths, or the read-only `table` of the disk that holds '/'.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "TestSupport.h"

namespace qrn {
namespace {

using test::CommandResult;
using test::TempDir;
using namespace cli_test;

// Byte addresses in the checks below are built from sector counts of this size.
constexpr int64_t kSector = 512;

// Makes an image with no file system; the tests treat an empty returned path as a failure to make
// it.
std::string BlankImage(const TempDir& dir, const std::string& name, int64_t sectors) {
    recsim::CardImageSpec spec;
    spec.sectors = sectors;
    spec.unformatted = true;
    return test::MakeCard(dir, name, spec);
}

int64_t AllocatedBytes(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // st_blocks counts 512-byte units, so this is the space the sparse image really holds; 0 means
    // nothing was ever written to it.
    return static_cast<int64_t>(st.st_blocks) * 512;
}

// What a command may not change on a card: first partition, firmware slot headers, the
// recording partition's boot record, FAT and table, and how much of the image is allocated.
std::vector<uint64_t> Fingerprint(const std::string& image) {
    // Equal vectors before and after a command show that none of the hashed ranges changed. The
    // allocation total catches a write that allocates blocks anywhere else in the image.
    return {test::HashFileRange(image, 0, 64 * 1024), test::HashFileRange(image, 0x7800000, kSector),
            test::HashFileRange(image, 0x7D00000, kSector), test::HashFileRange(image, 0x8000000, 0x60000),
            static_cast<uint64_t>(AllocatedBytes(image))};
}

// Both texts appear, `first` before `second`.
void ExpectInOrder(const std::string& text, const std::string& first, const std::string& second) {
    // With an empty `first`, find returns 0, so only `second` is looked for; the size-rule cases
    // with no first message rely on that.
    const std::size_t at = text.find(first);
    ASSERT_NE(at, std::string::npos) << "missing \"" << first << "\" in: " << text;
    // The search for `second` starts past the end of the first match of `first`, which is what
    // enforces the order.
    EXPECT_NE(text.find(second, at + first.size()), std::string::npos)
        << "missing \"" << second << "\" after \"" << first << "\" in: " << text;
}

// ---------------------------------------------------------------------------------------

TEST(QrnDrivesTest, JsonListsTheRegisteredImages) {
    TempDir dir;
    const std::string card = test::MakeCard(dir, "card.img");
    const std::string blank = BlankImage(dir, "blank.img", 0x500000);
    ASSERT_FALSE(card.empty());
    ASSERT_FALSE(blank.empty());
    // A missing image in the list is passed over.
    const CommandResult r =
        Qrn("drives --json", "QRN_CARD_IMAGES='" + card + ":" + dir.File("missing.img") + ":" + blank + "'");
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const nlohmann::json json = ParseJson(r);
    ASSERT_TRUE(json.contains("drives") && json["drives"].is_array()) << r.out;
    // Only image entries are compared, since the listing may also hold the host's real drives.
    std::vector<nlohmann::json> images;
    for (const auto& drive : json["drives"])
        if (drive.value("kind", "") == "image") images.push_back(drive);
    // Two of the three listed paths exist, so exactly two images are expected.
    ASSERT_EQ(images.size(), 2u) << r.out;

    const struct {
        std::string path;
        int64_t sectors;
        bool isCard;
    } expected[] = {{std::filesystem::canonical(card).string(), recsim::kDefaultCardSectors, true},
                    {std::filesystem::canonical(blank).string(), 0x500000, false}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(images[i].value("path", ""), expected[i].path);
        ASSERT_TRUE(images[i]["number"].is_number_integer());
        ASSERT_TRUE(images[i]["sectors"].is_number_integer());
        EXPECT_EQ(images[i]["sectors"].get<int64_t>(), expected[i].sectors);
        ASSERT_TRUE(images[i]["card"].is_boolean());
        EXPECT_EQ(images[i]["card"].get<bool>(), expected[i].isCard);
    }
    // Each image gets its own number.
    EXPECT_NE(images[0]["number"], images[1]["number"]);
}

TEST(QrnTableTest, JsonGivesTheTableAsLoaded) {
    TempDir dir;
    recsim::CardImageSpec spec;
    spec.clearSlots = {1};
    spec.lockPairs = {{1, {0x00, 0x02}}};  // pairs follow the kept entries: PICT0003
    const std::string card = test::MakeCard(dir, "card.img", spec);
    ASSERT_FALSE(card.empty());
    const CommandResult r = Qrn("table '" + card + "' --json");
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const nlohmann::json json = ParseJson(r);
    // The table address the default card is expected to report, 576 sectors past 0x8000000.
    constexpr int64_t kTableAddress = 0x8000000 + 576 * kSector;
    ASSERT_TRUE(json["table_address"].is_number_integer()) << r.out;
    EXPECT_EQ(json["table_address"].get<int64_t>(), kTableAddress);
    const nlohmann::json& entries = json["entries"];
    // 15 entries with slot 1 cleared: the rows expect the later files to move up, so slot 1 holds
    // PICT0003 and slot 14 holds PICT0016.
    ASSERT_EQ(entries.size(), 15u) << r.out;
    const struct {
        int slot;
        const char* name;
        uint32_t firstCluster;
        int lock;
    } rows[] = {{0, "PICT0001.AVI", 3, 0}, {1, "PICT0003.AVI", 8195, 2}, {14, "PICT0016.AVI", 61443, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const nlohmann::json& entry = entries.at(static_cast<std::size_t>(row.slot));
        for (const char* field : {"slot", "first_cluster", "start", "size", "lock"})
            ASSERT_TRUE(entry[field].is_number_integer()) << field << " in " << entry.dump();
        EXPECT_EQ(entry["slot"].get<int>(), row.slot);
        EXPECT_EQ(entry["name"].get<std::string>(), row.name);
        EXPECT_EQ(entry["first_cluster"].get<uint32_t>(), row.firstCluster);
        // Cluster 2 sits at the table address and each cluster is 32768 bytes, so cluster 3 starts
        // 32768 bytes past it.
        EXPECT_EQ(entry["start"].get<int64_t>(), kTableAddress + (row.firstCluster - 2) * 32768ll);
        // Each file spans 4096 clusters of 32768 bytes, which is 0x8000000 bytes and matches the
        // 4096-cluster step between first clusters.
        EXPECT_EQ(entry["size"].get<int64_t>(), 0x8000000);
        EXPECT_EQ(entry["lock"].get<int>(), row.lock);
    }
}

// Exit codes of cards that are not the recorder's, bad command lines and refusals; none of
// them may change any card.
TEST(QrnExitCodeTest, RefusalsWriteNothing) {
    TempDir dir;
    const std::string blank = BlankImage(dir, "blank.img", recsim::kDefaultCardSectors);
    const std::string removed = BlankImage(dir, "removed.img", recsim::kDefaultCardSectors);
    const std::string card = test::MakeCard(dir, "card.img");
    ASSERT_FALSE(blank.empty() || removed.empty() || card.empty());
    // Unformatting a blank image makes a second card that table must still call not formatted.
    const CommandResult unformat = Qrn("unformat '" + removed + "' --yes");
    ASSERT_EQ(unformat.exitCode, 0) << Describe(unformat);
    const std::string missing = dir.File("missing.img");

    const struct {
        std::string arguments;
        int exitCode;
        std::string message;  // on standard error
    } cases[] = {
        {"table " + blank, 3, "Disk not formatted !!"},
        {"table " + blank + " --json", 3, "Disk not formatted !!"},
        {"table " + removed, 3, "Disk not formatted !!"},
        {"table " + missing, 1, "no such card"},
        {"table /dev/null", 1, "neither a card image nor a block device"},
        {"", 2, ""},
        {"bogus", 2, ""},
        {"table", 2, ""},
        {"table " + card + " --yes", 2, ""},
        {"drives --bogus", 2, ""},
        {"format", 2, ""},
        {"format " + blank + " " + card + " --yes", 2, ""},
        {"format " + blank, 2, "give --yes"},
        {"unformat " + card, 2, "give --yes"},
        {"format " + card + " --yes=no", 2, "give --yes"},
        {"format /dev/null --yes", 1, "neither a card image nor a block device"},
        {"unformat /dev/null --yes", 1, "neither a card image nor a block device"},
        {"format " + missing + " --yes", 1, "no such card"},
        {"unformat " + missing + " --yes", 1, "no such card"},
    };
    // Every case checks all three images and the missing path, so a command aimed at one card can
    // neither change another nor create one.
    const std::vector<std::string> images = {blank, removed, card};
    std::vector<std::vector<uint64_t>> before;
    for (const std::string& image : images) before.push_back(Fingerprint(image));
    // Across the cases, 3 means not formatted, 1 a path that cannot be opened as a card, and 2 a
    // malformed command line or a missing or wrong --yes.
    for (const auto& c : cases) {
        SCOPED_TRACE("qrn " + c.arguments);
        const CommandResult r = Qrn(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
        // An empty expected message always matches, since find of an empty string returns 0, so
        // those cases check only the exit code and silence on standard output.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << Describe(r);
        if (c.exitCode != 0) {
            EXPECT_EQ(r.out, "");
        }
        for (std::size_t i = 0; i < images.size(); ++i)
            EXPECT_EQ(Fingerprint(images[i]), before[i]) << images[i] << " changed";
        EXPECT_FALSE(std::filesystem::exists(missing)) << "a card image was created";
    }
}

TEST(QrnFormatTest, SizeRulesAndTheirMessages) {
    const std::string refused = "Please make sure your SD Card is UNLocked !!";
    const struct {
        const char* command;
        int64_t sectors;
        int exitCode;
        std::string firstMessage, secondMessage;  // on standard error, or standard output when it succeeds
    } cases[] = {
        {"format", 0x400000, 1, "The card capacity can't be less than 2G !!", refused},
        {"format", 0x4040001, 1, "", refused},
        {"format", 0x400001, 0, "", "Format finished and this program will close."},
        {"unformat", 0x400000, 0, "Remove format finished and this program will close.",
         "Please remove the SD card, and then re-plug in."},
        {"unformat", 0x4000001, 1, "", "Remove format failed and this program will close."},
    };
    // 0x400000 sectors is exactly 2 GiB, so format refuses it as too small and accepts one sector
    // more. Unformat accepts 0x400000 but refuses one sector past 0x4000000, which is 32 GiB. The
    // format refusal at 0x4040001 carries no size message.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " of 0x" << std::hex << c.sectors << " sectors");
        TempDir dir;
        // A fresh directory per case, so every image starts with nothing allocated.
        const std::string image = BlankImage(dir, "card.img", c.sectors);
        ASSERT_FALSE(image.empty());
        const CommandResult r = Qrn(std::string(c.command) + " '" + image + "' --yes");
        EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
        ExpectInOrder(c.exitCode == 0 ? r.out : r.err, c.firstMessage, c.secondMessage);
        if (c.exitCode != 0) {
            EXPECT_EQ(AllocatedBytes(image), 0) << "a refused card was written";
            // A card refused for another reason is not called small.
            if (c.firstMessage.empty()) {
                EXPECT_EQ(r.err.find("2G"), std::string::npos) << Describe(r);
            }
        }
    }
}

TEST(QrnFormatTest, FormattedAndUnformattedCardsAsFatToolsSeeThem) {
    for (const char* tool : {"file", "fsck.fat", "mdir"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    TempDir dir;
    // 0x1E00000 sectors is 31457280, the count that file must report.
    const std::string image = BlankImage(dir, "card.img", 0x1E00000);
    ASSERT_FALSE(image.empty());
    const std::string quoted = "'" + image + "'";

    // TZ='<-03>3' is the POSIX form for three hours behind UTC; format stores the zone in the
    // settings sector checked below.
    const CommandResult format = Qrn("format " + quoted + " --yes", "TZ='<-03>3'");
    ASSERT_EQ(format.exitCode, 0) << Describe(format);
    EXPECT_EQ(format.out, "Format finished and this program will close.\n");
    const CommandResult fileFormatted = test::RunCommand("file -s " + quoted);
    for (const char* field :
         {"OEM-ID \"YQ-WORKS\"", "label: \"YQFSFATDISK\"", "FAT (16 bit)", "sectors/FAT 30,",
          "reserved sectors 4,", "root entries 512,", "sectors 31457280 "})
        EXPECT_NE(fileFormatted.out.find(field), std::string::npos) << field << " in " << fileFormatted.out;
    const CommandResult table = Qrn("table " + quoted + " --json");
    ASSERT_EQ(table.exitCode, 0) << Describe(table);
    const nlohmann::json json = ParseJson(table);
    // This larger card yields 118 entries and a table 3840 sectors in, against 15 entries and 576
    // sectors for the default card.
    EXPECT_EQ(json["entries"].size(), 118u);
    const int64_t tableAddress = json.value("table_address", int64_t{0});
    EXPECT_EQ(tableAddress, 0x8000000 + 3840 * kSector);
    // The settings sector lies 0x2400 bytes after the table address.
    const std::vector<uint8_t> settings = test::ReadFileBytes(image, tableAddress + 0x2400, kSector);
    EXPECT_EQ(settings[0x28], 0x55);
    EXPECT_EQ(settings[0x29], 0xFD) << "time zone -3";

    const CommandResult unformat = Qrn("unformat " + quoted + " --yes");
    ASSERT_EQ(unformat.exitCode, 0) << Describe(unformat);
    // fsck.fat -n only checks, and mdir lists the root through mtools; both must accept the
    // unformatted card as FAT.
    const CommandResult fsck = test::RunCommand("fsck.fat -n " + quoted);
    EXPECT_EQ(fsck.exitCode, 0) << Describe(fsck);
    const CommandResult mdir = test::RunCommand("mdir -i " + quoted + " ::");
    EXPECT_EQ(mdir.exitCode, 0) << Describe(mdir);
    EXPECT_NE(test::RunCommand("file -s " + quoted).out.find("FAT (32 bit)"), std::string::npos);
    // The label of the boot record at the image's start is padded with spaces, and the one at
    // 0x8000000 with zero bytes.
    const std::vector<uint8_t> pcLabel = test::ReadFileBytes(image, 0x47, 11);
    EXPECT_EQ(std::string(pcLabel.begin(), pcLabel.end()), "NO NAME    ");
    const std::vector<uint8_t> oldLabel = test::ReadFileBytes(image, 0x8000000 + 0x47, 11);
    EXPECT_EQ(std::string(oldLabel.begin(), oldLabel.end()), std::string("NO NAME\0\0\0\0", 11));
    const CommandResult after = Qrn("table " + quoted);
    // After unformat, table reports the card as not formatted.
    EXPECT_EQ(after.exitCode, 3) << Describe(after);
}

// The whole disk that carries '/', or empty when '/' is not on a block device.
std::string RootDisk() {
    // Each mountinfo line holds a mount id, a parent id, major:minor, a root and a mount point,
    // then optional fields up to " - ". After that come the file system type and the mount source.
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line, source;
    while (std::getline(mountinfo, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint;
        fields >> id >> parent >> numbers >> root >> mountPoint;
        const std::size_t separator = line.find(" - ");
        if (mountPoint != "/" || separator == std::string::npos) continue;
        std::istringstream tail(line.substr(separator + 3));
        std::string type;
        tail >> type >> source;  // the last mount on '/' wins
    }
    struct stat st {};
    // Only a source that is a block device can lead to a disk; anything else makes the test skip.
    if (source.empty() || ::stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
    std::error_code ec;
    // sysfs names the device by major:minor, and canonical resolves that link to the device's
    // place in the block tree.
    std::filesystem::path node = std::filesystem::canonical(
        "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)), ec);
    if (ec) return source;
    // A partition's sysfs directory has a partition file and sits inside its whole disk's
    // directory, so the parent names the disk.
    if (std::filesystem::exists(node / "partition", ec)) node = node.parent_path();
    const std::string disk = "/dev/" + node.filename().string();
    // Falls back to the mount source when /dev has no block device of the disk's name.
    return ::stat(disk.c_str(), &st) == 0 && S_ISBLK(st.st_mode) ? disk : source;
}

TEST(QrnTableTest, TheSystemDiskIsNotACard) {
    const std::string disk = RootDisk();
    if (disk.empty()) GTEST_SKIP() << "'/' is not on a block device";
    // Both the text and the JSON form must refuse the disk with exit 1 and nothing on standard
    // output.
    for (const char* json : {"", " --json"}) {
        const CommandResult r = Qrn("table " + disk + json);
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("not a removable drive"), std::string::npos) << Describe(r);
    }
    const CommandResult drives = Qrn("drives --json");
    ASSERT_EQ(drives.exitCode, 0) << Describe(drives);
    const nlohmann::json listed = ParseJson(drives);
    // drives must leave the system disk out of its listing as well.
    for (const auto& drive : listed["drives"]) EXPECT_NE(drive.value("path", ""), disk);
}

TEST(QrnPermissionTest, RefusedOpenExitsWith5) {
    // setpriv can switch to user 65534 only when the test runs as root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run qrn as another user";
    if (!HaveTool("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    TempDir dir;
    // 0711 lets the other user reach the image by name without listing the directory.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0711), 0);
    const std::string image = BlankImage(dir, "card.img", recsim::kDefaultCardSectors);
    ASSERT_FALSE(image.empty());
    const struct {
        mode_t mode;
        const char* command;
    } cases[] = {
        {0644, "format"}, {0644, "unformat"},                   // readable, not writable
        {0600, "format"}, {0600, "unformat"}, {0600, "table"},  // not even readable
    };
    // The image belongs to root: 0644 lets the other user read it but not write it, and 0600
    // allows neither. table is tried only where reading is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " of a card of mode " << std::oct << c.mode);
        ASSERT_EQ(::chmod(image.c_str(), c.mode), 0);
        const std::string yes = std::string(c.command) == "table" ? "" : " --yes";
        const CommandResult r = Qrn(std::string(c.command) + " '" + image + "'" + yes,
                                    "setpriv --reuid=65534 --regid=65534 --clear-groups");
        // A refused open exits 5 and writes nothing, so the image stays unallocated.
        EXPECT_EQ(r.exitCode, 5) << Describe(r);
        EXPECT_EQ(AllocatedBytes(image), 0);
    }
}

// Writes that fail part way (a file size limit binds root too) are failures, not success.
TEST(QrnFormatTest, FailedWritesExitWith1) {
    if (!HaveTool("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    // The table address of a 0x1E00000-sector card, as the format test expects.
    const int64_t tableAddress = 0x8000000 + 3840 * kSector;
    const struct {
        const char* command;
        int64_t limit;
        const char* message;
    } cases[] = {
        // Everything but the last preallocated file's first sector can be written.
        {"format", tableAddress + (3 + 4096 * 117 - 2) * 32768ll,
         "Please make sure your SD Card is UNLocked !!"},
        {"unformat", 64 * kSector, "Remove format failed and this program will close."},
    };
    // The format limit is the first cluster of the 118th file: 3 + 4096 × 117, less 2 because
    // cluster 2 sits at the table address, times 32768 bytes. Unformat may write only 64 sectors.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TempDir dir;
        const std::string image = BlankImage(dir, "card.img", 0x1E00000);
        ASSERT_FALSE(image.empty());
        // trap '' XFSZ leaves SIGXFSZ ignored, and that setting survives exec, so a write past
        // prlimit's file size limit fails with an error instead of killing qrn.
        const CommandResult r = Qrn(std::string(c.command) + " '" + image + "' --yes",
                                    "trap '' XFSZ; prlimit --fsize=" + std::to_string(c.limit));
        // A failed write must exit 1 with its message and print no success text.
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << Describe(r);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace qrn
