/*
 * Checks how QDiskSystem turns a card's file table and lock map into its kept list of DirFileEntry
 * records, and how QDiskFileIO files opened by name on an attached card read their extents. Each
 * test builds a card image from a CardImageSpec through test::MakeCard, attaches it with Init, and
 * compares GetFileEntries against the slots, attributes and lock-map pairs that were written.
 * Files opened by name join the disk's open-file list and leave it on Close or on destruction,
 * which OpenFileCount reports. Later tests check that list when a file is reopened, when several
 * files share the card, and when several threads use it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "StorageTestSupport.h"
#include "TestSupport.h"
#include "base/Trace.h"
#include "storage/QDiskSystem.h"

namespace qrn {
namespace {

using recsim::CardImageSpec;
using recsim::TableEntrySpec;

// Lists every table slot index, 0 up to kFileTableEntries - 1. Used as clearSlots, it zeroes the
// whole table before the chosen entries are written.
std::vector<int> AllSlots() {
    std::vector<int> slots(kFileTableEntries);
    for (int i = 0; i < static_cast<int>(kFileTableEntries); ++i) slots[i] = i;
    return slots;
}

// %04d pads the number to four digits, so PictName(7) is "PICT0007AVI", the eleven-byte raw name
// with no dot. Passing ".AVI" gives the display form, and passing "" gives the bare base name used
// to open a file.
std::string PictName(int number, const char* extension = "AVI") {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", number);
    return std::string("PICT") + digits + extension;
}

// A card whose table holds exactly `entries` (every other slot zero).
CardImageSpec TableCard(std::vector<TableEntrySpec> entries) {
    CardImageSpec spec;
    spec.clearSlots = AllSlots();
    spec.entries = std::move(entries);
    return spec;
}

class RecordingTableTest : public testing::Test {
protected:
    // Makes the card and attaches it.
    void Attach(const CardImageSpec& spec) {
        m_card = test::MakeCard(m_dir, "card.img", spec);
        ASSERT_FALSE(m_card.empty());
        // Init returns 0 once the card is attached; every test below relies on that.
        ASSERT_EQ(m_disk.Init(m_card), 0);
    }
    std::vector<DirFileEntry> Entries() const { return m_disk.GetFileEntries(); }

    test::TempDir m_dir;
    std::string m_card;
    QDiskSystem m_disk;
};

TEST_F(RecordingTableTest, RecordingsAreKeptInTableOrderWithTheirIndex) {
    std::vector<TableEntrySpec> entries;
    // Slot i gets first cluster 3 + 4096 * i and an attribute of 0x20. Every slot qualifies, so
    // each kept index equals its slot number.
    for (int i = 0; i < 60; ++i) entries.push_back({i, PictName(i + 1), 0x20, 3 + 4096u * i, 0x8000000});
    Attach(TableCard(entries));
    const auto kept = Entries();
    ASSERT_EQ(kept.size(), 60u);
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kept[i].DisplayName(), PictName(i + 1, ".AVI"));
        EXPECT_EQ(kept[i].KeptIndex(), i);
        EXPECT_EQ(kept[i].FirstCluster(), 3 + 4096u * i);
        EXPECT_EQ(kept[i].FileSize(), 0x8000000u);
        EXPECT_EQ(kept[i].LockFlags(), 0) << "a fresh lock map locks nothing";
    }
}

TEST_F(RecordingTableTest, SlotsThatAreNotRecordingsArePassedOverWithoutTakingALockPair) {
    struct Slot {
        const char* name;
        uint8_t attribute;
        bool kept;
    };
    // Only slots with bit 0x20 set and bits 0x10 and 0x80 clear are kept, as 0x30 and 0xA0 show;
    // the name plays no part. 0x21 is kept, while the label (0x08), the 0x0F entry and the zero
    // slot are not.
    const Slot slots[] = {
        {"PICT0001AVI", 0x20, true},  {"CARD LABEL ", 0x08, false},
        {"PICT0002AVI", 0x20, true},  {"SUBDIR     ", 0x10, false},
        {"PICT0003AVI", 0x30, false},                     // a directory even with the archive bit
        {"PICT0004AVI", 0xA0, false},                     // bit 0x80
        {"PICT0005AVI", 0x21, true},  {"", 0x00, false},  // empty slot
        {"LONG NAME  ", 0x0F, false}, {"PICT0006AVI", 0x20, true},
        {"PICT0007AVI", 0x20, true},  {"PICT0008AVI", 0x20, true},
    };
    // Pair i belongs to the i-th kept entry: {lock map byte 2i, lock flags}, and whether that locks.
    struct Pair {
        std::array<uint8_t, 2> bytes;
        bool locked;
    };
    // The locked flag is whatever the loader reports for each pair of bytes. For example, PICT0005
    // sits in slot 6 but is the third kept entry, so it takes pair 2, {0x12, 0x01}, which does not
    // lock.
    const Pair pairs[] = {{{0x10, 0x02}, true},  {{0x11, 0x08}, true}, {{0x12, 0x01}, false},
                          {{0xFF, 0x00}, false}, {{0x00, 0x0A}, true}, {{0x00, 0xF5}, false}};

    CardImageSpec spec = TableCard({});
    std::vector<std::string> keptNames;
    for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
        // The empty-name slot is not written at all and stays zero from clearSlots.
        if (slots[i].name[0] != '\0')
            spec.entries.push_back({i, slots[i].name, slots[i].attribute, 3, 0x8000000});
        if (slots[i].kept) keptNames.push_back(slots[i].name);
    }
    for (int i = 0; i < static_cast<int>(std::size(pairs)); ++i)
        spec.lockPairs.push_back({i, pairs[i].bytes});
    // Guards the two tables against edits that would give a different number of kept slots and
    // lock pairs.
    ASSERT_EQ(keptNames.size(), std::size(pairs));
    Attach(spec);

    const auto kept = Entries();
    ASSERT_EQ(kept.size(), keptNames.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(keptNames[i]);
        // The first eleven bytes of a kept entry are the raw name from its slot.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept[i].bytes.data()), 11), keptNames[i]);
        EXPECT_EQ(kept[i].KeptIndex(), i);
        EXPECT_EQ(kept[i].LockFlags(), pairs[i].bytes[1]);
        EXPECT_EQ(kept[i].LockByte0(), pairs[i].bytes[0]) << "zero-extended into bytes 24-25";
        EXPECT_EQ(kept[i].Locked(), pairs[i].locked);
    }
}

TEST_F(RecordingTableTest, AFullTableUsesEveryLockPair) {
    std::vector<TableEntrySpec> entries;
    for (int i = 0; i < 256; ++i) entries.push_back({i, PictName(i + 1), 0x20, 3, 0x8000000});
    CardImageSpec spec = TableCard(entries);
    // Only pairs 0 and 255 are written. Entry 254's pair stays zero and does not lock, while entry
    // 255's pair shows that the last kept index still finds its bytes.
    spec.lockPairs = {{0, {0x00, 0x08}}, {255, {0x11, 0x02}}};
    Attach(spec);
    const auto kept = Entries();
    ASSERT_EQ(kept.size(), 256u);
    EXPECT_TRUE(kept[0].Locked());
    EXPECT_EQ(kept[255].KeptIndex(), 255);
    EXPECT_TRUE(kept[255].Locked());
    EXPECT_EQ(kept[255].LockByte0(), 0x11);
    EXPECT_FALSE(kept[254].Locked());
}

TEST_F(RecordingTableTest, ExtentsComeFromTheFirstClusterAndTheFixedClusterSize) {
    const uint32_t clusters[] = {3, 4099, 0x10003};
    std::vector<TableEntrySpec> entries;
    for (int i = 0; i < 3; ++i) entries.push_back({i, PictName(i + 1), 0x20, clusters[i], 0x8000000u - i});
    CardImageSpec spec = TableCard(entries);
    spec.recordings = 3;
    Attach(spec);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(clusters[i]);
        QDiskFileIO file(&m_disk);
        ASSERT_NE(file.Open(PictName(i + 1, ""), "r"), nullptr);
        // An extent starts at the table address plus (first cluster - 2) * 32768. For cluster
        // 4099, that is 4097 * 32768 bytes past the table address.
        EXPECT_EQ(file.Base(), m_disk.TableAddress() + (static_cast<int64_t>(clusters[i]) - 2) * 32768);
        // Tell(2) gives the size from the entry, 0x8000000 - i, so each file's size identifies it.
        EXPECT_EQ(file.Tell(2), 0x8000000 - i);
        uint8_t sector[kSectorSize];
        ASSERT_EQ(file.Read(sector, kSectorSize), kSectorSize);
        EXPECT_EQ(std::memcmp(sector, "RIFF", 4), 0);
        // With spec.recordings set, each extent holds a recording whose byte 314 is the index of
        // its entry.
        EXPECT_EQ(sector[314], i) << "the recording written for this entry";
    }
}

TEST_F(RecordingTableTest, AnUnreadableLockMapLocksNothingAndAnUnreadableTableFails) {
    std::vector<TableEntrySpec> entries;
    for (int i = 0; i < 3; ++i) entries.push_back({i, PictName(i + 1), 0x20, 3, 0x8000000});
    CardImageSpec spec = TableCard(entries);
    spec.lockPairs = {{0, {0x33, 0x02}}, {1, {0x44, 0x08}}, {2, {0x55, 0x0A}}};
    Attach(spec);
    const int64_t table = m_disk.TableAddress();
    ASSERT_TRUE(Entries()[0].Locked());

    // The image is cut 100 bytes into the lock map, so the table still reads but the lock map does
    // not.
    ASSERT_TRUE(test::ResizeImage(m_card, table + kLockMapOffset + 100));
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Reloading on the attached reader, then attaching the cut card afresh.
        TraceCapture traces;
        QDiskSystem fresh;
        QDiskSystem& disk = attempt == 0 ? m_disk : fresh;
        // Attempt 0 reloads on the already attached disk and attempt 1 attaches the cut card
        // afresh. Both succeed, trace the lock-map failure, and keep all three entries with zero
        // lock data.
        EXPECT_EQ(attempt == 0 ? disk.LoadFileEntry() : disk.Init(m_card), 0);
        EXPECT_TRUE(traces.Contains("QDiskSystem::LoadFileEntry() - Read Lock Map Failed \n"));
        const auto kept = disk.GetFileEntries();
        ASSERT_EQ(kept.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(kept[i].LockFlags(), 0) << i;
            EXPECT_EQ(kept[i].LockByte0(), 0) << i;
            EXPECT_EQ(kept[i].KeptIndex(), i);
        }
    }

    // Cutting the image 100 bytes into the table makes the table itself unreadable: LoadFileEntry
    // fails, empties the list and closes the device.
    ASSERT_TRUE(test::ResizeImage(m_card, table + 100));
    TraceCapture traces;
    EXPECT_EQ(m_disk.LoadFileEntry(), -1);
    EXPECT_TRUE(traces.Contains("QDiskSystem::LoadFileEntry() - Read File Entry Failed \n"));
    EXPECT_TRUE(Entries().empty());
    EXPECT_FALSE(m_disk.IsDeviceOpen()) << "the reader's device is closed after an unreadable table";
}

TEST_F(RecordingTableTest, GarbageTablesLoadSafelyAndEveryKeptEntryOpensByItsCatalogueName) {
    // Three random tables and lock maps. Each test card is removed at the end of its round, so
    // every seed starts from a new image.
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        CardImageSpec spec;
        spec.garbageTableSeed = seed;
        spec.garbageLockMapSeed = seed + 100;
        const std::string card = test::MakeCard(m_dir, "garbage.img", spec);
        ASSERT_FALSE(card.empty());
        QDiskSystem disk;
        ASSERT_EQ(disk.Init(card), 0);
        const int64_t table = disk.TableAddress();
        const auto raw = test::ReadImage(card, table, kFileTableBytes);
        const auto lockMap = test::ReadImage(card, table + kLockMapOffset, kLockMapBytes);
        ASSERT_EQ(raw.size(), kFileTableBytes);
        ASSERT_EQ(lockMap.size(), kLockMapBytes);

        const auto kept = disk.GetFileEntries();
        std::size_t i = 0;
        for (uint32_t slot = 0; slot < kFileTableEntries; ++slot) {
            const uint8_t* entry = raw.data() + slot * kDirEntryBytes;
            const uint8_t attribute = entry[11];
            // The same filter the loader applies: skip any slot with bit 0x80 or 0x10 set, or with
            // bit 0x20 clear.
            if ((attribute & 0x90) != 0 || (attribute & 0x20) == 0) continue;
            ASSERT_LT(i, kept.size());
            const auto& bytes = kept[i].bytes;
            // Bytes 0-10, 13-23 and 26-31 are copied from the slot. Byte 11 instead carries the
            // lock flags, the odd byte 2i + 1 of the lock map, and the even byte 2i is read back
            // through LockByte0.
            EXPECT_EQ(std::memcmp(bytes.data(), entry, 11), 0) << "slot " << slot;
            EXPECT_EQ(std::memcmp(bytes.data() + 13, entry + 13, 11), 0) << "slot " << slot;
            EXPECT_EQ(std::memcmp(bytes.data() + 26, entry + 26, 6), 0) << "slot " << slot;
            EXPECT_EQ(bytes[11], lockMap[2 * i + 1]);
            EXPECT_EQ(kept[i].LockByte0(), lockMap[2 * i]);
            EXPECT_EQ(kept[i].KeptIndex(), i);
            ++i;
        }
        // The two counts must agree, so the loader kept no slot that the filter skips.
        EXPECT_EQ(i, kept.size());

        for (const DirFileEntry& entry : kept) {
            const std::string name = entry.CatalogueName();
            // The first entry whose catalogue name agrees in at most 8 characters wins.
            const DirFileEntry* first = nullptr;
            for (const DirFileEntry& other : kept) {
                if (std::strncmp(other.CatalogueName().c_str(), name.c_str(), 8) == 0) {
                    first = &other;
                    break;
                }
            }
            QDiskFileIO file(&disk);
            ASSERT_NE(file.Open(name, "r"), nullptr) << name;
            // The file opened by a name is the first entry matching it in eight characters, which
            // need not be the entry that produced the name.
            EXPECT_EQ(file.Base(), first->ExtentStart(table)) << name;
            EXPECT_EQ(file.Size(), first->FileSize()) << name;
            uint8_t head[16];
            const uint32_t got = file.Read(head, sizeof head);  // anywhere on or off the card
            EXPECT_TRUE(got == 0 || got == sizeof head);
            file.Close();
        }
        // Each file was closed inside the loop, so none may stay on the disk's list.
        EXPECT_EQ(disk.OpenFileCount(), 0u);
        disk.CloseAll();
        std::filesystem::remove(card);
    }
}

TEST_F(RecordingTableTest, NamesMatchOnTheirFirstEightCharactersCaseSensitively) {
    Attach(TableCard({{0, PictName(1), 0x20, 3, 1000},
                      {1, PictName(2), 0x20, 4099, 2000},
                      {2, PictName(2, "MOV"), 0x20, 8195, 3000},
                      {3, PictName(3), 0x20, 12291, 4000},
                      {4, std::string("PI\x01T0004AVI", 11), 0x20, 16387, 5000},
                      {5, std::string("SHORT\0\0\0AVI", 11), 0x20, 20483, 6000}}));
    struct Case {
        std::string name;
        uint32_t size;  // identifies the entry opened; 0 when nothing matches
    };
    // The size tells which entry opened. PICT0002MOV matches PICT0002AVI first, since only eight
    // characters are compared. Lowercase, shorter and unknown names match nothing.
    const Case cases[] = {
        {"PICT0002", 2000},
        {"PICT0002.AVI", 2000},
        {"PICT0002MOV", 2000},  // the first of equal base names
        {"PICT0003", 4000},
        {"pict0002", 0},
        {"PICT", 0},
        {"PICT000", 0},
        {"", 0},
        {"PICT9999", 0},
        // An unprintable byte reads as '?' in the catalogue's name, which opens the entry;
        // the raw byte and a '?' elsewhere do not.
        {"PI?T0004", 5000},
        {std::string("PI\x01T0004"), 0},
        {"PI?T0005", 0},
        {"?ICT0001", 0},
        // A zero inside the base name ends the entry's name.
        {"SHORT", 6000},
        {"SHORTX", 0},
    };
    for (const Case& c : cases) {
        QDiskFileIO file;
        // OpenFileByName returns 0 and fills in the file on a match, or -1 with the file left
        // closed.
        EXPECT_EQ(m_disk.OpenFileByName(c.name, &file, 'r'), c.size != 0 ? 0 : -1) << c.name;
        EXPECT_EQ(file.Size(), c.size) << c.name;
        EXPECT_EQ(file.IsOpen(), c.size != 0);
        // Called whether or not the open succeeded, so each case starts with an empty list.
        m_disk.RemoveOpenFile(&file);
    }
    EXPECT_EQ(m_disk.OpenFileCount(), 0u);
    QDiskFileIO file;
    // A null file pointer fails with -1, even though PICT0001 exists.
    EXPECT_EQ(m_disk.OpenFileByName("PICT0001", nullptr, 'r'), -1);
    m_disk.RemoveOpenFile(&file);  // not in the list: nothing happens

    // An empty table opens nothing.
    QDiskSystem empty;
    const std::string blank = test::MakeCard(m_dir, "blank.img", TableCard({}));
    ASSERT_EQ(empty.Init(blank), 0);
    EXPECT_TRUE(empty.GetFileEntries().empty());
    EXPECT_EQ(empty.OpenFileByName("PICT0001", &file, 'r'), -1);
}

TEST_F(RecordingTableTest, CardFilesOpenForReadingOrWritingOnly) {
    Attach(TableCard({{0, PictName(1), 0x20, 3, 5000}}));
    struct Case {
        const char* mode;
        bool opens;
    };
    // r, w, rb and w+ open, while a, an empty mode, x and an uppercase R are refused.
    const Case cases[] = {{"r", true},  {"w", true}, {"rb", true}, {"w+", true},
                          {"a", false}, {"", false}, {"x", false}, {"R", false}};
    for (const Case& c : cases) {
        QDiskFileIO file(&m_disk);
        EXPECT_EQ(file.Open("PICT0001", c.mode) != nullptr, c.opens) << c.mode;
        EXPECT_EQ(file.IsOpen(), c.opens) << c.mode;
        EXPECT_EQ(m_disk.OpenFileCount(), c.opens ? 1u : 0u) << c.mode;
        // Opening only records the extent; no device read happens until the first Read.
        EXPECT_EQ(file.DeviceReadCount(), 0u) << "opening reads nothing";
        EXPECT_EQ(file.Close(), 0);
        EXPECT_EQ(m_disk.OpenFileCount(), 0u);
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST_F(RecordingTableTest, ReopeningACardFileKeepsOneRecordOfIt) {
    CardImageSpec spec =
        TableCard({{0, PictName(1), 0x20, 3, 0x8000000}, {1, PictName(2), 0x20, 4099, 0x8000000}});
    spec.recordings = 2;
    Attach(spec);
    {
        QDiskFileIO file(&m_disk);
        ASSERT_NE(file.Open("PICT0001", "r"), nullptr);
        // The second Open on the same object replaces the first file without adding a second
        // record; reading gives PICT0002's byte 314, which is 1.
        ASSERT_NE(file.Open("PICT0002", "r"), nullptr);
        uint8_t sector[kSectorSize];
        ASSERT_EQ(file.Read(sector, kSectorSize), kSectorSize);
        EXPECT_EQ(sector[314], 1) << "the second open's file is read";
        EXPECT_EQ(m_disk.OpenFileCount(), 1u);
    }
    EXPECT_EQ(m_disk.OpenFileCount(), 0u) << "no record may outlive the file";
    m_disk.CloseAll();  // closes every listed file: a stale record would be a dangling pointer
}

TEST_F(RecordingTableTest, CardFilesShareTheCardButNotPositionsCachesOrCounts) {
    CardImageSpec spec =
        TableCard({{0, PictName(1), 0x20, 3, 0x8000000}, {1, PictName(2), 0x20, 4099, 0x8000000}});
    spec.recordings = 2;
    Attach(spec);
    const uint64_t readerReads = m_disk.DeviceReadCount();
    QDiskFileIO first(&m_disk), second(&m_disk);
    ASSERT_NE(first.Open("PICT0001", "r"), nullptr);
    ASSERT_NE(second.Open("PICT0002", "r"), nullptr);

    uint8_t a[16], b[16];
    // Positions are kept per file: the same offset on both files reads each file's own recording.
    first.Seek(300, 0);
    second.Seek(300, 0);
    ASSERT_EQ(first.Read(a, 16), 16u);
    ASSERT_EQ(second.Read(b, 16), 16u);
    // a[14] and b[14] are byte 314 of each file: 300 plus 14.
    EXPECT_EQ(a[14], 0);  // start minute at byte 314
    EXPECT_EQ(b[14], 1);
    // Offsets 310 to 317 lie inside the sector already read, so a[4], byte 314, comes from the
    // first file's cache and its read count stays at 1.
    first.Seek(310, 0);
    ASSERT_EQ(first.Read(a, 8), 8u);
    EXPECT_EQ(a[4], 0) << "from the first file's own cache";
    EXPECT_EQ(first.DeviceReadCount(), 1u);
    EXPECT_EQ(second.DeviceReadCount(), 1u);
    // Reads through card files are not added to the disk's own count.
    EXPECT_EQ(m_disk.DeviceReadCount(), readerReads) << "card file reads are counted per file";
}

TEST_F(RecordingTableTest, CardFilesOpenAndCloseFromSeveralThreads) {
    std::vector<TableEntrySpec> entries;
    for (int i = 0; i < 4; ++i) entries.push_back({i, PictName(i + 1), 0x20, 3 + 4096u * i, 0x8000000});
    CardImageSpec spec = TableCard(entries);
    spec.recordings = 4;
    Attach(spec);
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    // Four threads each run fifty rounds. In each round a thread opens recording (t + round) % 4 +
    // 1 and checks byte 314 against that entry's index.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                QDiskFileIO file(&m_disk);
                uint8_t sector[kSectorSize];
                if (file.Open(PictName((t + round) % 4 + 1, ""), "r") == nullptr ||
                    file.Read(sector, kSectorSize) != kSectorSize || sector[314] != (t + round) % 4)
                    ++failures;
                // Even rounds close explicitly and odd rounds rely on the destructor, so both ways
                // of leaving the list run concurrently.
                if (round % 2 == 0) file.Close();  // the others leave the list when destroyed
            }
        });
    std::thread watcher([&] {
        while (!done) {
            // While the threads run, the table must stay at four entries. At most one file per
            // thread is open at a time, so more than four records would mean a stale one.
            if (m_disk.GetFileEntries().size() != 4 || m_disk.OpenFileCount() > 4) ++failures;
            std::this_thread::yield();
        }
    });
    for (auto& thread : threads) thread.join();
    // Set only after every worker has joined, so the watcher checks throughout the run.
    done = true;
    watcher.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(m_disk.OpenFileCount(), 0u);
}

}  // namespace
}  // namespace qrn
