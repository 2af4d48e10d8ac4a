// The formatter and the format removal on sparse card images: the exact bytes they lay
// down, what they must leave alone, the size rules, and failures of the card's writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "CardContent.h"
#include "TestSupport.h"
#include "base/LittleEndian.h"
#include "maintenance/CDiskSystem.h"
#include "maintenance/FirstPartitionTemplate.h"
#include "platform/DriveList.h"
#include "storage/QDiskSystem.h"

namespace qrn {
namespace {

using test::ScopedTimeZone;
using test::TempDir;

// Every offset and size below is in bytes, so sector numbers are multiplied by this 512 before
// use.
constexpr int64_t kSector = 512;
// The recording partition starts 0x8000000 bytes (128 MiB) into the card; the FAT32 area, the file
// table and the files are all placed relative to it.
constexpr int64_t kRecordingStart = 0x8000000;

// The buffer is zero-filled before reading, so a short read past the end still returns `size`
// bytes with zeros at the tail; the EXPECT records the short read without stopping the caller.
std::vector<uint8_t> ReadBytes(const std::string& path, int64_t offset, std::size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    EXPECT_EQ(static_cast<std::size_t>(in.gcount()), size) << "short read at " << offset << " of " << path;
    return bytes;
}

void WriteBytes(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes) {
    // Opening with both in and out keeps the existing image untouched and unshortened, and the
    // bytes are overwritten in place; the file must already exist.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // An ASSERT in a void helper returns only from this helper, so the calling test goes on after
    // a failed write.
    ASSERT_TRUE(out.good()) << "writing " << path << " at " << offset;
}

// A sector no formatter writes by chance: its address and a tag in every byte pair.
std::vector<uint8_t> MarkerSector(int64_t address) {
    // Each even byte is the 0xC3 tag and each odd byte is the sector number plus the pair's
    // offset, truncated to 8 bits. For address 0x7A00000, sector 0x3D000, the odd bytes run 0x00,
    // 0x02, 0x04 and so on. That differs from any zero or 0xFF fill, so finding it intact shows
    // the sector was never overwritten.
    std::vector<uint8_t> sector(kSector);
    for (std::size_t i = 0; i < sector.size(); i += 2) {
        sector[i] = 0xC3;
        sector[i + 1] = static_cast<uint8_t>((address >> 9) + i);
    }
    return sector;
}

// st_blocks is multiplied by 512 to give the space the sparse image really occupies; 0 means no
// sector of a blank card was ever written.
int64_t AllocatedBytes(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return static_cast<int64_t>(st.st_blocks) * 512;
}

// This is the logical size, which stays the full card size however few sectors are allocated.
int64_t FileBytes(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return static_cast<int64_t>(st.st_size);
}

// The image is made unformatted; an empty path means it could not be made, which callers check.
std::string BlankCard(const TempDir& dir, const std::string& name, int64_t sectors) {
    recsim::CardImageSpec spec;
    spec.sectors = sectors;
    spec.unformatted = true;
    return test::MakeCard(dir, name, spec);
}

// result starts at 99 so that a run which never sets it cannot be mistaken for success (0) or for
// a refusal code (-1, -8).
struct FormatOutcome {
    bool done = false;
    int result = 99;
    std::vector<int> progress;
};

// This drives FormatCard with the embedded first-partition template. Every progress percentage is
// appended in order; done is the returned verdict and result is the code written through the
// pointer.
FormatOutcome Format(const std::string& card) {
    FormatOutcome outcome;
    CDiskSystem disk;
    const std::vector<uint8_t> firstPartition = FirstPartitionTemplate();
    outcome.done = disk.FormatCard(
        card, firstPartition.data(), firstPartition.size(),
        [&outcome](int percent) { outcome.progress.push_back(percent); }, &outcome.result);
    return outcome;
}

// is_sorted allows repeated values, so the bar may pause but never go back; it must start at 0 or
// above and end at exactly 100.
void ExpectProgressRunsTo100(const std::vector<int>& progress) {
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "the bar went back";
    EXPECT_GE(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
}

// The recorder's first partition, written out from its layout table independently of the
// resource the formatter embeds.
std::vector<uint8_t> ExpectedFirstPartition(uint32_t totalSectors) {
    // The 96 sectors follow from the FAT16 fields set below: 4 reserved sectors, plus 2 FATs of 30
    // sectors, plus 512 root entries of 32 bytes (32 sectors), gives 4 + 60 + 32 = 96. Every byte
    // not named stays zero.
    std::vector<uint8_t> bytes(96 * kSector, 0);
    auto put = [&bytes](std::size_t at, std::initializer_list<uint8_t> values) {
        std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    };
    auto text = [&bytes](std::size_t at, const char* value) {
        // Only strlen bytes are copied, so no terminating NUL lands in the fixed-width field.
        std::memcpy(bytes.data() + at, value, std::strlen(value));
    };
    put(0x000, {0xEB, 0x3C, 0x90});
    text(0x003, "YQ-WORKS");
    put(0x00B, {0x00, 0x02});
    put(0x00D, {0x20});
    put(0x00E, {0x04, 0x00});
    put(0x010, {0x02});
    put(0x011, {0x00, 0x02});
    put(0x015, {0xF8});
    put(0x016, {0x1E, 0x00});
    put(0x018, {0x3F, 0x00});
    put(0x01A, {0xFF, 0x00});
    // The total sector count at 0x20 is the only card-dependent field; everything else is the same
    // on every card.
    PutLE32(bytes.data() + 0x020, totalSectors);
    put(0x026, {0x29});
    text(0x02B, "YQFSFATDISK");
    text(0x036, "FAT16   ");
    put(0x1FE, {0x55, 0xAA});
    // The first FAT begins after the 4 reserved sectors, at 4 * 512 = 0x800. The second FAT begins
    // 30 sectors later, at (4 + 30) * 512 = 0x4400.
    put(0x800, {0xF8, 0xFF, 0xFF, 0xFF});
    put(0x4400, {0xF8, 0xFF, 0xFF, 0xFF});
    // The root directory starts at (4 + 2 * 30) * 512 = 0x8000; its first entry is the volume
    // label, with attribute 0x08 at byte 11 of the entry.
    text(0x8000, "DR_DISK    ");
    put(0x800B, {0x08});
    return bytes;
}

// These are the boot-record figures that differ between the volumes checked here. label and type
// are copied with fixed lengths of 11 and 8 bytes, so each string must hold at least that many
// bytes; that is why "NO NAME" is padded with explicit NULs.
struct VolumeFigures {
    uint8_t sectorsPerCluster;
    uint16_t reserved;
    uint8_t fats;
    uint16_t sectorsPerTrack;
    uint16_t heads;
    uint32_t totalSectors;
    uint32_t fatSize;
    const char* label;  // 11 bytes
    const char* type;   // 8 bytes
};

// Fields common to every FAT32 record checked here are fixed: 512-byte sectors, media 0xF8, root
// cluster 2 at 0x2C, FSInfo in sector 1 at 0x30, backup boot record in sector 6 at 0x32, and
// serial 0x12345678. Only the first byte of the jump is expected to be set.
std::vector<uint8_t> ExpectedFat32BootSector(const VolumeFigures& v) {
    std::vector<uint8_t> s(kSector, 0);
    s[0x00] = 0xE9;
    PutLE16(&s[0x0B], 512);
    s[0x0D] = v.sectorsPerCluster;
    PutLE16(&s[0x0E], v.reserved);
    s[0x10] = v.fats;
    s[0x15] = 0xF8;
    PutLE16(&s[0x18], v.sectorsPerTrack);
    PutLE16(&s[0x1A], v.heads);
    PutLE32(&s[0x20], v.totalSectors);
    PutLE32(&s[0x24], v.fatSize);
    PutLE32(&s[0x2C], 2);
    PutLE16(&s[0x30], 1);
    PutLE16(&s[0x32], 6);
    s[0x42] = 0x29;
    PutLE32(&s[0x43], 0x12345678);
    std::memcpy(&s[0x47], v.label, 11);
    std::memcpy(&s[0x52], v.type, 8);
    s[0x1FE] = 0x55;
    s[0x1FF] = 0xAA;
    return s;
}

// This FSInfo carries its two signatures, an unknown free count (0xFFFFFFFF) and a next-free hint
// of cluster 2.
std::vector<uint8_t> ExpectedFsInfo() {
    std::vector<uint8_t> s(kSector, 0);
    std::memcpy(&s[0], "RRaA", 4);
    std::memcpy(&s[0x1E4], "rrAa", 4);
    PutLE32(&s[0x1E8], 0xFFFFFFFF);
    PutLE32(&s[0x1EC], 2);
    s[0x1FE] = 0x55;
    s[0x1FF] = 0xAA;
    return s;
}

// Checks the reserved area of a FAT32 volume: boot sector, FSInfo, their copies at 6 and 7,
// zero elsewhere.
void ExpectFat32ReservedArea(const std::string& card, int64_t start, const VolumeFigures& v) {
    // The whole reserved area is read at once. v.reserved must be at least 8, or the copies at
    // sectors 6 and 7 would fall outside it.
    const std::vector<uint8_t> area = ReadBytes(card, start, static_cast<std::size_t>(v.reserved) * kSector);
    std::vector<uint8_t> expected(area.size(), 0);
    const std::vector<uint8_t> boot = ExpectedFat32BootSector(v), fsInfo = ExpectedFsInfo();
    // Sectors 0 and 1 hold the boot record and FSInfo, and 6 and 7 hold their copies, matching the
    // backup sector number 6 written at 0x32.
    for (int copy : {0, 6}) {
        std::copy(boot.begin(), boot.end(), expected.begin() + copy * kSector);
        std::copy(fsInfo.begin(), fsInfo.end(), expected.begin() + (copy + 1) * kSector);
    }
    // Comparing sector by sector lets a failure name the sector instead of reporting one large
    // mismatch.
    for (std::size_t sector = 0; sector < v.reserved; ++sector)
        EXPECT_TRUE(std::equal(area.begin() + sector * kSector, area.begin() + (sector + 1) * kSector,
                               expected.begin() + sector * kSector))
            << "reserved sector " << sector;
}

// Builds file k's 32-byte directory entry: name PICTkkkk, extension AVI, attribute 0x20, and the
// first cluster split into high and low halves at offsets 20 and 26. The size is fixed at
// 0x8000000 bytes.
std::array<uint8_t, 32> ExpectedTableEntry(uint32_t k) {
    std::array<uint8_t, 32> e{};
    char name[16];
    std::snprintf(name, sizeof name, "PICT%04u", k);
    std::memcpy(e.data(), name, 8);
    std::memcpy(e.data() + 8, "AVI", 3);
    e[11] = 0x20;
    // Files own 4096 clusters each, starting after the root cluster 2: k=1 gives cluster 3, and
    // k=2 gives 4099.
    const uint32_t cluster = 3 + 4096 * (k - 1);
    PutLE16(e.data() + 20, static_cast<uint16_t>(cluster >> 16));
    PutLE16(e.data() + 26, static_cast<uint16_t>(cluster & 0xFFFF));
    PutLE32(e.data() + 28, 0x8000000);
    return e;
}

// ---------------------------------------------------------------------------------------

TEST(ChooseGeometryTest, PicksHeadsAndTrackSizeByCardSize) {
    struct Case {
        int64_t sectors;
        bool ok;
        int heads, sectorsPerTrack, cylinders;
    };
    // Each threshold is checked on both sides, and cylinders is the sector count divided by heads
    // times sectors per track, rounded down. 0x1000 / (2 * 16) = 128; 0x80001 / (16 * 63) = 524289
    // / 1008 = 520; 1 sector gives 0. The last two rows, including a size beyond 32 bits, must be
    // refused.
    const Case cases[] = {
        {1, true, 2, 16, 0},
        {0x1000, true, 2, 16, 128},
        {0x1001, true, 4, 16, 64},
        {0x8000, true, 4, 16, 512},
        {0x8001, true, 8, 16, 256},
        {0x10000, true, 8, 16, 512},
        {0x10001, true, 8, 32, 256},
        {0x20000, true, 8, 32, 512},
        {0x20001, true, 16, 32, 256},
        {0x80000, true, 16, 32, 1024},
        {0x80001, true, 16, 63, 520},
        {0x100000, true, 16, 63, 1040},
        {0x100001, true, 33, 63, 504},
        {0x200000, true, 33, 63, 1008},
        {0x200001, true, 66, 63, 504},
        {0x400000, true, 66, 63, 1008},
        {0x400001, true, 132, 63, 504},
        {0x800000, true, 132, 63, 1008},
        {0x800001, true, 128, 32, 2048},
        {0x1DC0000, true, 128, 32, 7616},
        {0x4000000, true, 128, 32, 16384},
        {0x4000001, false, 0, 0, 0},
        {0x100000000, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CardGeometry geometry;
        // An ASSERT here keeps the loop from reading the fields of a geometry that was not filled
        // in.
        ASSERT_EQ(CDiskSystem::ChooseGeometry(c.sectors, &geometry), c.ok) << std::hex << c.sectors;
        if (!c.ok) continue;
        EXPECT_EQ(geometry.heads, c.heads) << std::hex << c.sectors;
        EXPECT_EQ(geometry.sectorsPerTrack, c.sectorsPerTrack) << std::hex << c.sectors;
        EXPECT_EQ(geometry.cylinders, c.cylinders) << std::hex << c.sectors;
    }
}

TEST(GetTimeZoneHoursTest, WholeHoursEastOfUtcTruncatedTowardZero) {
    // POSIX TZ offsets are written west-positive, so "EST5" means -5 hours and "IST-5:30" means
    // +5.5. Fractions are cut toward zero: +5.5 gives 5 and -3.5 gives -3.
    const struct {
        const char* zone;
        int hours;
    } cases[] = {
        {"IST-5:30", 5},
        {"<-0330>3:30", -3},
        {"UTC0", 0},
        {"EST5", -5},
        {"<+1345>-13:45", 13},
        {"<-12>12", -12},
        {"<+14>-14", 14},
        // Daylight saving all year round: it counts.
        {"EST5EDT,0/0,J365/25", -4},
    };
    for (const auto& c : cases) {
        // Each case is evaluated under its own zone, set only for that iteration.
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(CDiskSystem::GetTimeZoneHours(), c.hours) << c.zone;
    }
}

TEST(FirstPartitionTemplateTest, MatchesTheRecorderLayout) {
    // 245760 is the total-sector figure the embedded template carries before the formatter patches
    // it.
    EXPECT_EQ(FirstPartitionTemplate(), ExpectedFirstPartition(245760));
}

// A blank 15 GiB card, marked in places the formatter must clear and in places it must not
// touch, then formatted once for all the checks below.
class FifteenGiBFormat : public ::testing::Test {
protected:
    // 0x1E00000 sectors of 512 bytes make 15 GiB.
    static constexpr int64_t kCardSectors = 0x1E00000;
    // The table sits after the recording partition's 31 reserved sectors and its one FAT of 3809
    // sectors: 31 + 3809 = 3840.
    static constexpr int64_t kTableAddress = kRecordingStart + 3840 * kSector;
    // 118 files of 262144 sectors (128 MiB) each take 30932992 of the recording partition's
    // 0x1DC0000 = 31195136 sectors.
    static constexpr uint32_t kFiles = 118;
    // This is the hour figure the "<-03>3" zone set in SetUpTestSuite must produce.
    static constexpr int kTimeZoneHours = -3;

    // The data area starts with cluster 2 at the table, and clusters are 32768 bytes, so cluster c
    // lies (c - 2) * 32768 bytes past the table. File 1 (cluster 3) starts one cluster after the
    // table.
    static int64_t FirstSectorOf(uint32_t k) { return kTableAddress + (3 + 4096 * (k - 1) - 2) * 32768ll; }
    // These sectors lie outside everything the formatter writes, and each must still hold its
    // marker afterwards.
    static std::vector<int64_t> KeptMarkers() {
        return {96 * kSector,                // right after the first partition
                0x7800000 + kSector,         // after the first firmware slot header
                0x7A00000,                   // between the firmware slots
                0x7D00000 + kSector,         // after the second one
                kRecordingStart - kSector,   // just below the recording partition
                FirstSectorOf(1) + kSector,  // the preallocated files beyond their first sector
                FirstSectorOf(kFiles) + kSector,
                FirstSectorOf(kFiles + 1),  // past the last preallocated file
                kCardSectors * kSector - kSector};
    }
    // These sectors lie inside the layout; the formatter must zero each of them even though the
    // marker put something there first.
    static std::vector<int64_t> ClearedMarkers() {
        std::vector<int64_t> cleared = {
            kRecordingStart + 2 * kSector,            // reserved sectors between the boot records
            kRecordingStart + 30 * kSector,           // last reserved sector
            kRecordingStart + (31 + 3808) * kSector,  // last FAT sector, beyond the chains
            kTableAddress + 0x1000,                   // table slots beyond the files
            kTableAddress + 0x2000,                   // lock map
            kTableAddress + 0x3000,                   // rest of the root cluster
        };
        // The first sector of each preallocated file is added, so every one of the 118 files must
        // begin zeroed.
        for (uint32_t k = 1; k <= kFiles; ++k) cleared.push_back(FirstSectorOf(k));
        return cleared;
    }

    // One format is shared by all tests of the suite because it runs over a 15 GiB sparse image.
    // The markers are laid down before formatting so that both clearing and non-clearing can be
    // checked.
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        s_card = BlankCard(*s_dir, "fifteen.img", kCardSectors);
        // If the image cannot be made, the early return leaves s_outcome null, which SetUp then
        // reports for every test.
        ASSERT_FALSE(s_card.empty());
        for (int64_t at : KeptMarkers()) WriteBytes(s_card, at, MarkerSector(at));
        for (int64_t at : ClearedMarkers()) WriteBytes(s_card, at, MarkerSector(at));
        // The zone is pinned so that the settings sector's hour byte is known (-3).
        ScopedTimeZone zone("<-03>3");
        s_outcome = new FormatOutcome(Format(s_card));
    }
    static void TearDownTestSuite() {
        delete s_outcome;
        delete s_dir;
        s_outcome = nullptr;
        s_dir = nullptr;
    }
    // Every test stops at once if the shared format was not run or did not succeed, instead of
    // checking a half-made card.
    void SetUp() override {
        ASSERT_NE(s_outcome, nullptr) << "the blank card could not be made";
        ASSERT_TRUE(s_outcome->done) << "format failed, result " << s_outcome->result;
        ASSERT_EQ(s_outcome->result, 0);
    }

    // Static inline members can be defined in the class, so no definitions outside it are needed.
    static inline TempDir* s_dir = nullptr;
    static inline std::string s_card;
    static inline FormatOutcome* s_outcome = nullptr;
};

TEST_F(FifteenGiBFormat, FirstPartitionIsTheTemplateSizedToTheCard) {
    // The first partition must match the template except for its total sector count, which becomes
    // the card's own 0x1E00000.
    EXPECT_EQ(ReadBytes(s_card, 0, 96 * kSector),
              ExpectedFirstPartition(static_cast<uint32_t>(kCardSectors)));
}

TEST_F(FifteenGiBFormat, RecordingPartitionBootRecordsAndFsInfo) {
    // The recording volume has 64 sectors per cluster (32 KiB), 31 reserved sectors, one FAT, and
    // 32 sectors per track on 128 heads. Its size is the card less the first 0x40000 sectors (128
    // MiB), and its FAT is 3809 sectors long. The same 0x1DC0000 size maps to 128 heads and 32
    // sectors per track in the geometry table above.
    const VolumeFigures recording{64, 31, 1, 32, 128, 0x1DC0000, 3809, "NO NAME\0\0\0\0", "YQFS    "};
    ExpectFat32ReservedArea(s_card, kRecordingStart, recording);
}

TEST_F(FifteenGiBFormat, FatChainsOfThePreallocatedFiles) {
    // The whole FAT is read, 3809 sectors of 128 entries each, so 487552 entries, of which 3 + 118
    // * 4096 = 483331 carry chains.
    const std::vector<uint8_t> fat = ReadBytes(s_card, kRecordingStart + 31 * kSector, 3809 * kSector);
    // Entries 0, 1 and 2 come first, the last being the end mark of the single-cluster root chain.
    const uint8_t header[12] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    EXPECT_TRUE(std::equal(std::begin(header), std::end(header), fat.begin()));
    uint64_t wrong = 0, firstWrong = 0;
    // Inside the files, each entry links to the next cluster, except the 4096th of each file,
    // which holds the end mark. Entry 4098 (= 3 + 4095) is an end mark, and entry 4099 links to
    // 4100. Past the files every entry must be zero. Wrong entries are counted and only the first
    // is reported, which avoids hundreds of thousands of messages.
    for (uint64_t entry = 3; entry < fat.size() / 4; ++entry) {
        uint32_t expected = 0;
        if (entry < 3 + kFiles * 4096ull)
            expected = (entry - 3) % 4096 == 4095 ? 0x0FFFFFFF : static_cast<uint32_t>(entry + 1);
        if (GetLE32(&fat[entry * 4]) != expected && wrong++ == 0) firstWrong = entry;
    }
    EXPECT_EQ(wrong, 0u) << "first wrong FAT entry " << firstWrong;
}

TEST_F(FifteenGiBFormat, FileTableCardInfoAndSettings) {
    // 0x2600 bytes cover 256 slots of 32 bytes (0x2000), a lock map sector at 0x2000, a card-info
    // sector at 0x2200, and a settings sector at 0x2400.
    const std::vector<uint8_t> area = ReadBytes(s_card, kTableAddress, 0x2600);
    for (uint32_t slot = 0; slot < 256; ++slot) {
        std::array<uint8_t, 32> expected{};
        // Slots from 118 to 255 must be all zero.
        if (slot < kFiles) expected = ExpectedTableEntry(slot + 1);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), area.begin() + slot * 32))
            << "slot " << slot;
    }
    EXPECT_TRUE(std::all_of(area.begin() + 0x2000, area.begin() + 0x2200, [](uint8_t b) { return b == 0; }))
        << "lock map";

    std::vector<uint8_t> info(kSector, 0);
    std::memcpy(info.data(), "YQ", 2);
    // The card-info sector holds a 2-byte tag, the recording partition's sector count, and 0xAA
    // 0x55 at bytes 6 and 7.
    PutLE32(&info[2], 0x1DC0000);
    info[6] = 0xAA;
    info[7] = 0x55;
    EXPECT_TRUE(std::equal(info.begin(), info.end(), area.begin() + 0x2200)) << "card info sector";

    std::vector<uint8_t> settings(kSector, 0);
    settings[0x28] = 0x55;
    // The zone hour is stored as a signed byte, so -3 is 0xFD.
    settings[0x29] = static_cast<uint8_t>(kTimeZoneHours);
    EXPECT_TRUE(std::equal(settings.begin(), settings.end(), area.begin() + 0x2400)) << "settings sector";
}

TEST_F(FifteenGiBFormat, FirmwareSlotsErasedAndFilesStartZeroed) {
    // Both firmware slot headers must be erased to 0xFF, not zeroed.
    for (int64_t slot : {0x7800000ll, 0x7D00000ll}) {
        const std::vector<uint8_t> header = ReadBytes(s_card, slot, kSector);
        EXPECT_TRUE(std::all_of(header.begin(), header.end(), [](uint8_t b) { return b == 0xFF; })) << slot;
    }
    for (int64_t at : ClearedMarkers()) {
        const std::vector<uint8_t> sector = ReadBytes(s_card, at, kSector);
        EXPECT_TRUE(std::all_of(sector.begin(), sector.end(), [](uint8_t b) { return b == 0; }))
            << "not cleared at 0x" << std::hex << at;
    }
}

TEST_F(FifteenGiBFormat, WritesStayInsideTheLayout) {
    // Every sector outside the layout must keep its marker byte for byte.
    for (int64_t at : KeptMarkers())
        EXPECT_EQ(ReadBytes(s_card, at, kSector), MarkerSector(at)) << std::hex << at;
    // Only named sectors are written: not the 15 GiB of preallocated files.
    EXPECT_LT(AllocatedBytes(s_card), 8 << 20);
    EXPECT_EQ(FileBytes(s_card), kCardSectors * kSector);
}

TEST_F(FifteenGiBFormat, ProgressRunsFromFiveTo100) {
    const std::vector<int>& progress = s_outcome->progress;
    ExpectProgressRunsTo100(progress);
    // The first report must be 5, and at least one report must fall strictly between 40 and 60.
    EXPECT_EQ(progress.front(), 5);
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](int p) { return p > 40 && p < 60; }))
        << "the bar should move while the files are prepared";
}

TEST_F(FifteenGiBFormat, TheCardReaderLoadsTheFreshTable) {
    QDiskSystem reader;
    // Init returns 0 when the reader accepts the card as the recorder's; it must then find the
    // table where the formatter put it and list all 118 files in order.
    ASSERT_EQ(reader.Init(s_card), 0);
    EXPECT_EQ(reader.TableAddress(), kTableAddress);
    const auto entries = reader.GetFileEntries();
    ASSERT_EQ(entries.size(), kFiles);
    EXPECT_EQ(entries.back().DisplayName(), "PICT0118.AVI");
    reader.CloseAll();
}

// The large-card rule, the geometry limit, and the file count's ceiling of 255 slots.
TEST(FormatCardTest, SizeRules) {
    const struct {
        int64_t sectors;
        bool done;
        int result;
        std::size_t files;
    } cases[] = {
        {0x3FFFFF, false, -8, 0},  {0x400000, false, -8, 0},  {0x400001, true, 0, 14},
        {0x4040000, true, 0, 255}, {0x4040001, false, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "card of 0x" << std::hex << c.sectors << " sectors");
        TempDir dir;
        const std::string card = BlankCard(dir, "card.img", c.sectors);
        ASSERT_FALSE(card.empty());
        const FormatOutcome outcome = Format(card);
        EXPECT_EQ(outcome.done, c.done);
        EXPECT_EQ(outcome.result, c.result);
        if (!c.done) {
            // A refused card must have no sector allocated at all.
            EXPECT_EQ(AllocatedBytes(card), 0) << "a refused card was written";
            continue;
        }
        QDiskSystem reader;
        ASSERT_EQ(reader.Init(card), 0);
        const auto entries = reader.GetFileEntries();
        const int64_t tableAddress = reader.TableAddress();
        reader.CloseAll();
        ASSERT_EQ(entries.size(), c.files);
        char last[16];
        // %04zu matches the size_t file count.
        std::snprintf(last, sizeof last, "PICT%04zu.AVI", c.files);
        EXPECT_EQ(entries.back().DisplayName(), last);
        // The table always ends with a zero slot.
        const std::vector<uint8_t> after =
            ReadBytes(card, tableAddress + static_cast<int64_t>(c.files) * 32, 32);
        EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST(FormatCardTest, ReformatClearsRecordingsLocksAndStaleEntries) {
    TempDir dir;
    recsim::CardImageSpec spec;
    // The used card carries recordings, lock pairs and stale entries: one with a name and cluster
    // out of sequence, one with a junk name, and one starting with the deleted-entry byte 0xE5.
    spec.recordings = 3;
    spec.lockPairs = {{0, {0x01, 0x02}}, {2, {0x00, 0x08}}};
    spec.entries = {{.slot = 1, .name = "PICT0099AVI", .firstCluster = 3 + 4096 * 5},
                    {.slot = 30, .name = "XXXXXXXXAVI"},
                    {.slot = 40, .name = "\xE5ICT0041AVI"}};
    const std::string card = test::MakeCard(dir, "used.img", spec);
    ASSERT_FALSE(card.empty());
    // Where each old recording starts is taken before formatting, since the new table no longer
    // tells it.
    std::vector<int64_t> recordingStarts;
    {
        QDiskSystem reader;
        ASSERT_EQ(reader.Init(card), 0);
        for (const DirFileEntry& entry : reader.GetFileEntries())
            recordingStarts.push_back(entry.ExtentStart(reader.TableAddress()));
        reader.CloseAll();
    }
    ASSERT_GE(recordingStarts.size(), 3u);

    const FormatOutcome outcome = Format(card);
    ASSERT_TRUE(outcome.done);

    QDiskSystem reader;
    ASSERT_EQ(reader.Init(card), 0);
    const auto entries = reader.GetFileEntries();
    const int64_t tableAddress = reader.TableAddress();
    reader.CloseAll();
    // 16 is the file count the formatter makes for this default card size.
    ASSERT_EQ(entries.size(), 16u);
    for (uint32_t i = 0; i < entries.size(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "PICT%04u.AVI", i + 1);
        EXPECT_EQ(entries[i].DisplayName(), name);
        // Each file must start at 3 + 4096 * i whatever the stale entries said.
        EXPECT_EQ(entries[i].FirstCluster(), 3 + 4096 * i) << name;
        EXPECT_FALSE(entries[i].Locked()) << name;
    }
    const std::vector<uint8_t> lockMap = ReadBytes(card, tableAddress + 0x2000, kSector);
    EXPECT_TRUE(std::all_of(lockMap.begin(), lockMap.end(), [](uint8_t b) { return b == 0; }));
    // Each old recording's first sector must now be zero, so its header cannot be found again.
    for (int64_t start : recordingStarts) {
        const std::vector<uint8_t> first = ReadBytes(card, start, kSector);
        EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](uint8_t b) { return b == 0; }))
            << "recording at 0x" << std::hex << start << " kept its header";
    }
}

// Runs `operation` in a child whose file size limit makes every write at or beyond
// `limit` fail (root is bound by it too); gives the child's exit status.
template <typename Operation>
int WithWritesFailingFrom(int64_t limit, Operation operation) {
    // The limit is set only in a forked child so that the test process itself keeps writing
    // freely.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of killing us
        // The limit is set as both soft and hard, so the child cannot raise it again.
        const rlimit fileSize{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        // Exit code 100 tells the parent that the limit could not be set.
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) ::_exit(100);
        ::_exit(operation());
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal gives -1, which no expected status equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FormatCardTest, FailedWritesAreReportedAsFailure) {
    constexpr int64_t kCardSectors = 0x1E00000;
    const int64_t tableAddress = kRecordingStart + 3840 * kSector;
    // This is the first sector of file 118, which is cluster 3 + 4096 * 117.
    const int64_t lastFileStart = tableAddress + (3 + 4096 * 117 - 2) * 32768ll;
    const struct {
        const char* what;
        int64_t limit;
    } cases[] = {
        {"recording partition boot record", kRecordingStart},
        {"file table", tableAddress},
        {"last file's first sector", lastFileStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string card = BlankCard(dir, "card.img", kCardSectors);
        ASSERT_FALSE(card.empty());
        // The marker is written in the parent, where no limit applies; the format must zero it if
        // it runs to the end.
        WriteBytes(card, lastFileStart, MarkerSector(lastFileStart));
        const int status = WithWritesFailingFrom(c.limit, [&card] {
            const FormatOutcome outcome = Format(card);
            // The mapping keeps different failure codes apart in the exit status, which can only
            // carry 0 to 255.
            return outcome.done ? 0 : 10 - outcome.result;  // -1 gives 11, -8 gives 18
        });
        EXPECT_EQ(status, 11) << "0: reported success; 18: reported as a small card";
        // The write really failed: the format could not have finished.
        EXPECT_EQ(ReadBytes(card, lastFileStart, kSector), MarkerSector(lastFileStart));
    }
}

// ---------------------------------------------------------------------------------------

TEST(RemoveCardFormatTest, WholeCardFat32VolumeKeepsTheRestOfTheCard) {
    constexpr int64_t kCardSectors = 0x1E00000;
    TempDir dir;
    recsim::CardImageSpec spec;
    spec.sectors = kCardSectors;
    spec.recordings = 2;
    const std::string card = test::MakeCard(dir, "card.img", spec);
    ASSERT_FALSE(card.empty());
    const VolumeFigures pc{8, 14, 2, 32, 128, 0x1E00000, 30721, "NO NAME    ", "FAT32   "};
    // The root cluster of the whole-card volume is its first data sector, after 14 reserved
    // sectors and two FATs of 30721 sectors.
    const int64_t rootCluster = (14 + 2 * 30721) * kSector;
    WriteBytes(card, rootCluster, MarkerSector(rootCluster));
    // The first recording lies one 32 KiB cluster past the table, at cluster 3.
    const int64_t firstRecording = kRecordingStart + 3840 * kSector + 32768;
    // Beyond the new FATs nothing is erased: firmware slots, old boot record, recordings.
    const std::vector<std::pair<int64_t, int64_t>> kept = {{0x7800000, kSector},
                                                           {0x7D00000, kSector},
                                                           {kRecordingStart, 32 * kSector},
                                                           {firstRecording, kSector}};
    std::vector<uint64_t> before;
    // Each kept range is hashed before format removal, so it can be compared afterwards.
    for (const auto& [at, size] : kept) before.push_back(test::HashFileRange(card, at, size));

    std::vector<int> progress;
    CDiskSystem disk;
    ASSERT_TRUE(disk.RemoveCardFormat(card, [&progress](int percent) { progress.push_back(percent); }));
    ExpectProgressRunsTo100(progress);

    // Format removal must leave a whole-card FAT32 volume with 8 sectors per cluster, 14 reserved
    // sectors and two FATs of 30721 sectors.
    ExpectFat32ReservedArea(card, 0, pc);
    const uint8_t header[12] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    // Both FATs, at sector 14 and at sector 14 + 30721, must start with the three reserved entries
    // and then have zeros for the rest of their first two sectors.
    for (int64_t fat : {14ll, 14ll + 30721}) {
        const std::vector<uint8_t> start = ReadBytes(card, fat * kSector, 2 * kSector);
        EXPECT_TRUE(std::equal(std::begin(header), std::end(header), start.begin())) << "FAT at " << fat;
        EXPECT_TRUE(std::all_of(start.begin() + 12, start.end(), [](uint8_t b) { return b == 0; }))
            << "FAT at " << fat << " keeps the recorder's chains";
    }
    const std::vector<uint8_t> root = ReadBytes(card, rootCluster, 8 * kSector);
    // The root cluster's marker must be gone: all 8 sectors of the cluster are zero.
    EXPECT_TRUE(std::all_of(root.begin(), root.end(), [](uint8_t b) { return b == 0; })) << "root cluster";
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(test::HashFileRange(card, kept[i].first, kept[i].second), before[i])
            << "changed at 0x" << std::hex << kept[i].first;
}

// The card reader after format removal: the old recording boot record still at 128 MiB
// makes the card "not the recorder's" (-5); anything else there fails the boot records (-4).
TEST(RemoveCardFormatTest, CardReaderRefusesTheResult) {
    TempDir dir;
    const std::string formatted = test::MakeCard(dir, "formatted.img");
    const std::string blank = BlankCard(dir, "blank.img", recsim::kDefaultCardSectors);
    ASSERT_FALSE(formatted.empty());
    ASSERT_FALSE(blank.empty());
    // The same removal gives -5 on a card that had the recorder's format and -4 on a blank one;
    // the reader's answer depends on what is left at 128 MiB.
    for (const auto& [card, expected] : {std::pair{formatted, -5}, std::pair{blank, -4}}) {
        CDiskSystem disk;
        ASSERT_TRUE(disk.RemoveCardFormat(card, {})) << card;
        QDiskSystem reader;
        EXPECT_EQ(reader.Init(card), expected) << card;
        reader.CloseAll();
    }
}

TEST(RemoveCardFormatTest, SizeRules) {
    const struct {
        int64_t sectors;
        bool done;
    } cases[] = {
        {1, false},      // cannot hold its own FATs: nothing may be written past its end
        {0x1000, true},  // no large-card rule
        {0x400000, true}, {0x4000000, true}, {0x4000001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "card of 0x" << std::hex << c.sectors << " sectors");
        TempDir dir;
        const std::string card = BlankCard(dir, "card.img", c.sectors);
        ASSERT_FALSE(card.empty());
        CDiskSystem disk;
        EXPECT_EQ(disk.RemoveCardFormat(card, {}), c.done);
        // Format removal must never change the image's length, whether it succeeds or not.
        EXPECT_EQ(FileBytes(card), c.sectors * kSector) << "the image changed size";
        if (!c.done) {
            EXPECT_EQ(AllocatedBytes(card), 0) << "a refused card was written";
            continue;
        }
        // A finished volume carries the FAT32 type text at 0x52 and the 0xAA55 signature.
        const std::vector<uint8_t> boot = ReadBytes(card, 0, kSector);
        EXPECT_EQ(std::string(boot.begin() + 0x52, boot.begin() + 0x5A), "FAT32   ");
        EXPECT_EQ(GetLE16(&boot[0x1FE]), 0xAA55);
    }
}

TEST(RemoveCardFormatTest, FailedWriteLeavesNoValidBootRecord) {
    TempDir dir;
    const std::string card = test::MakeCard(dir, "card.img");
    ASSERT_FALSE(card.empty());
    // The reserved sectors go through; the FATs do not.
    const int status = WithWritesFailingFrom(64 * kSector, [&card] {
        CDiskSystem disk;
        return disk.RemoveCardFormat(card, {}) ? 0 : 11;
    });
    EXPECT_EQ(status, 11);
    const std::vector<uint8_t> boot = ReadBytes(card, 0, kSector);
    // The interrupted volume must not carry the 0xAA55 signature in its first sector.
    EXPECT_NE(GetLE16(&boot[0x1FE]), 0xAA55) << "a half-written volume looks valid";
}

// A card whose writes stop for good after a given number of sectors, as a pulled card or a
// failing device would; every write it lets through is logged so that the test can undo it.
class CutCard : public CDiskSystem {
public:
    // sectorsLeft is the budget of sectors still allowed to reach the image; INT64_MAX lets
    // everything through.
    CutCard(const std::string& image, int64_t sectorsLeft) : m_image(image), m_sectorsLeft(sectorsLeft) {}
    int64_t SectorsWritten() const { return m_sectorsWritten; }
    // Puts back every byte the operation wrote.
    void Undo() {
        // The saved contents are put back newest first, so where writes overlap the oldest
        // contents end up in place.
        for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it) WriteBytes(m_image, it->first, it->second);
        m_undo.clear();
    }

protected:
    // Only whole sectors are counted, as count / kSector. The old bytes are saved before each
    // write that goes through. A write larger than the budget writes its first sectors and fails,
    // and every later write writes nothing. For example, a 16-sector write with 10 sectors left
    // writes 10 and returns false.
    bool WriteAtAddress(int64_t address, const void* data, uint32_t count) override {
        const int64_t sectors = count / kSector;
        const int64_t allowed = std::min(sectors, m_sectorsLeft);
        if (allowed > 0) {
            const uint32_t bytes = static_cast<uint32_t>(allowed * kSector);
            m_undo.emplace_back(address, ReadBytes(m_image, address, bytes));
            if (!CDiskSystem::WriteAtAddress(address, data, bytes)) return false;
            m_sectorsLeft -= allowed;
            m_sectorsWritten += allowed;
        }
        // Success means that every requested sector was written.
        return allowed == sectors;
    }

private:
    std::string m_image;
    int64_t m_sectorsLeft;
    int64_t m_sectorsWritten = 0;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> m_undo;
};

// A format cut after every possible number of sectors leaves a card that the card reader
// either refuses or finds completely formatted: never one that passes as a recorder card and
// still lists the old recordings.
TEST(FormatCardTest, ACutAtAnySectorNeverLeavesAHalfFormattedCardThatReads) {
    TempDir dir;
    recsim::CardImageSpec spec;
    spec.recordings = 3;
    const std::string card = test::MakeCard(dir, "used.img", spec);
    ASSERT_FALSE(card.empty());
    const uint64_t original = test::ContentHash(card);
    const std::vector<uint8_t> firstPartition = FirstPartitionTemplate();
    // FormatCard is given no progress callback; the result code is not checked here.
    const auto format = [&](CutCard& disk) {
        int result = 0;
        return disk.FormatCard(card, firstPartition.data(), firstPartition.size(), {}, &result);
    };
    int64_t total = 0;
    uint64_t formatted = 0;
    {
        // An uncut run counts the sectors a full format writes and keeps the hash of the formatted
        // card. It is then undone, and the card must match its original hash again.
        CutCard whole(card, INT64_MAX);
        ASSERT_TRUE(format(whole));
        total = whole.SectorsWritten();
        formatted = test::ContentHash(card);
        whole.Undo();
        ASSERT_EQ(test::ContentHash(card), original);
    }
    ASSERT_GT(total, 0);
    // Every cut from 0 to total is tried, each on the restored original card.
    for (int64_t cut = 0; cut <= total; ++cut) {
        SCOPED_TRACE(testing::Message() << "cut after " << cut << " of " << total << " sectors");
        CutCard disk(card, cut);
        // Only a cut that lets every sector through may report success.
        EXPECT_EQ(format(disk), cut == total);
        QDiskSystem reader;
        const int opened = reader.Init(card);
        reader.CloseAll();
        // A cut of 0 must leave the card byte for byte as it was. A partial cut must leave a card
        // the reader refuses. A full run must read and must equal the uncut result.
        if (cut == 0) {
            EXPECT_EQ(test::ContentHash(card), original) << "nothing was to be written";
        } else if (cut < total) {
            EXPECT_NE(opened, 0) << "a half-formatted card passes as a recorder card";
        } else {
            EXPECT_EQ(opened, 0);
            EXPECT_EQ(test::ContentHash(card), formatted);
        }
        // Undo restores the original card for the next cut.
        disk.Undo();
        // The loop stops at the first failure rather than repeating it for thousands of cuts.
        if (HasFailure()) break;
    }
}

// Format removal cut after every possible number of sectors: the card's first sector holds no
// valid boot record until the whole volume is written.
TEST(RemoveCardFormatTest, ACutAtAnySectorLeavesNoValidBootRecordUntilTheEnd) {
    TempDir dir;
    // The card is blank apart from the recorder's first partition patched to its 0x60000 sectors,
    // so format removal starts from a recorder-style start.
    const std::string card = BlankCard(dir, "card.img", 0x60000);
    ASSERT_FALSE(card.empty());
    std::vector<uint8_t> recorderStart = FirstPartitionTemplate();
    PutLE32(recorderStart.data() + 0x20, 0x60000);
    WriteBytes(card, 0, recorderStart);
    const uint64_t original = test::ContentHash(card);
    int64_t total = 0;
    {
        CutCard whole(card, INT64_MAX);
        // An uncut run counts every sector format removal writes, then is undone.
        ASSERT_TRUE(whole.RemoveCardFormat(card, {}));
        total = whole.SectorsWritten();
        whole.Undo();
    }
    ASSERT_GT(total, 0);
    for (int64_t cut = 0; cut <= total; ++cut) {
        SCOPED_TRACE(testing::Message() << "cut after " << cut << " of " << total << " sectors");
        CutCard disk(card, cut);
        EXPECT_EQ(disk.RemoveCardFormat(card, {}), cut == total);
        const std::vector<uint8_t> boot = ReadBytes(card, 0, kSector);
        // A cut of 0 must leave everything unchanged; otherwise the first sector's signature must
        // be present exactly when the cut lets the whole run through.
        if (cut == 0)
            EXPECT_EQ(test::ContentHash(card), original);
        else
            EXPECT_EQ(GetLE16(&boot[0x1FE]) == 0xAA55, cut == total) << "the first sector's signature";
        disk.Undo();
        if (HasFailure()) break;
    }
}

// Keeps the writes of the table builder instead of making them.
class KeptTableWrites : public CDiskSystem {
public:
    // Holds one entry per write, in call order, with its address and byte count.
    std::vector<std::pair<int64_t, uint32_t>> writes;  // address, bytes

protected:
    // Nothing reaches the image and every write reports success, so only the table builder's
    // decisions are seen.
    bool WriteAtAddress(int64_t address, const void*, uint32_t count) override {
        writes.emplace_back(address, count);
        return true;
    }
};

// The table builder builds only on the recorder's own layout of the recording partition. On
// clusters of another size the table's 128 MiB files would disagree with their 4096-cluster
// chains (and 512-byte clusters put the table's sectors into the first file); without a FAT,
// or with one too small for the chains, the chains would run over the table. Such a boot
// record gives 0 and nothing is written.
TEST(BuildFileTableTest, BuildsOnlyOnTheRecorderLayout) {
    TempDir dir;
    const std::string card = test::MakeCard(dir, "card.img");
    ASSERT_FALSE(card.empty());
    // The image must be reachable as a drive, since the table builder reads through the opened
    // device.
    const auto drive = platform::DriveList::Instance().FindByPath(card);
    ASSERT_TRUE(drive.has_value());
    // The formatter's own recording boot record is the base that each case alters.
    const std::vector<uint8_t> formatted = ReadBytes(card, kRecordingStart, kSector);
    struct Case {
        const char* what;
        std::size_t offset;
        std::vector<uint8_t> bytes;
        bool built;
    };
    // Each case changes one field: sectors per cluster at 0x0D, the number of FATs at 0x10, or the
    // FAT size in sectors at 0x24.
    const Case cases[] = {
        {"the formatter's record", 0, {}, true},
        {"16 KiB clusters", 0x0D, {32}, false},
        {"64 KiB clusters", 0x0D, {128}, false},
        {"512-byte clusters", 0x0D, {1}, false},
        {"no FAT", 0x10, {0}, false},
        {"a FAT of one sector", 0x24, {1, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> record = formatted;
        std::copy(c.bytes.begin(), c.bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(c.offset));
        WriteBytes(card, kRecordingStart, record);
        KeptTableWrites disk;
        // The device is opened for reading only; writes go to the override above and never reach
        // the device.
        ASSERT_TRUE(disk.OpenDevice(drive->number, RawDevice::kGenericRead));
        // A nonzero return counts as a built table.
        const uint32_t dataBytes = disk.BuildFileTable(recsim::kDefaultCardSectors, true);
        disk.CloseDevice();
        EXPECT_EQ(dataBytes != 0, c.built) << c.what;
        if (c.built)
            EXPECT_GE(disk.writes.size(), 2u) << c.what;
        else
            EXPECT_TRUE(disk.writes.empty()) << c.what;
    }
    // The unaltered record is put back so that the card stays as MakeCard made it.
    WriteBytes(card, kRecordingStart, formatted);
}

}  // namespace
}  // namespace qrn
