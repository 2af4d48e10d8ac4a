/*
 * Checks QDiskSystem attaching card images that are registered in the drive list: Init opens the
 * drive, loads the master and volume boot records, checks the card's format, loads the file entry
 * table and starts a watchdog thread. Each failing stage has its own negative result and an exact
 * sequence of traces, which the table test checks card by card after an "Open drive" trace.
 * Further tests check which sectors the boot records come from, where the table is placed after
 * the recording boot record, that a card which vanishes is reported once, and how CloseAll, a
 * second Init and destruction detach the QDiskFileIO card files opened through the system.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StorageTestSupport.h"
#include "TestSupport.h"
#include "base/Trace.h"
#include "platform/DriveList.h"
#include "storage/QDiskSystem.h"

// Card variants are written with designated initializers; the members left out keep their
// defaults, which is what GCC's missing-initializer warning does not see.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qrn {
namespace {

using recsim::CardImageSpec;
namespace fs = std::filesystem;

// Expected trace texts, compared exactly, including the space before the newline.
const std::string kLoadMbrFailed = "QDiskSystem::Init() - Load MBR failed \n";
const std::string kLoadVbrFailed = "QDiskSystem::Init() - Load VBR failed \n";
const std::string kNotYq = "QDiskSystem::Init() - Not YQ Disk Format \n";
const std::string kLoadEntryFailed = "QDiskSystem::Init() - Load file entry failed \n";
const std::string kReadFailed = "QDiskFileIO::ReadDevice - ReadFile GetLastError= 5\n";

// The first trace of every Init that finds the drive in the list; the partition is always 0 in
// these tests.
std::string OpenTrace(const std::string& path, int number) {
    return "QDiskSystem::Init() - Open drive " + path + " , Physical ID " + std::to_string(number) +
           " , Partition ID 0 \n";
}

// -1 for a path the drive list does not hold.
int DriveNumber(const std::string& path) {
    const auto drive = platform::DriveList::Instance().FindByPath(path);
    return drive ? drive->number : -1;
}

// Rewrites one sector of an image through `change`.
void ChangeSector(const std::string& path, int64_t at, const std::function<void(uint8_t*)>& change) {
    // A short read, from an image cut before `at`, ends this helper through ASSERT_EQ before
    // `change` runs.
    std::vector<uint8_t> sector = test::ReadImage(path, at, kSectorSize);
    ASSERT_EQ(sector.size(), kSectorSize);
    change(sector.data());
    ASSERT_TRUE(test::PatchImage(path, at, sector.data(), sector.size()));
}

// A first or recording boot record of the given type text whose signature is broken.
std::function<void(const std::string&)> BrokenRecord(int64_t at, int typeOffset, const char* type) {
    // Captured by value, so the returned patch can run after this call returns; `type` is a string
    // literal in every use.
    return [=](const std::string& path) {
        ChangeSector(path, at, [&](uint8_t* s) {
            // Both type fields are blanked, so only the five characters written at `typeOffset`
            // name the type.
            std::memset(s + boot::kFsType16, ' ', 8);
            std::memset(s + boot::kFsType32, ' ', 8);
            std::memcpy(s + typeOffset, type, 5);
            // The type text stays valid and only the 0xAA55 signature is broken, so Init gets as
            // far as the signature check.
            PutLE16(s + boot::kSignature, 0);
        });
    };
}

// One card for the table test: how it is built, an optional patch applied to the built image, the
// expected Init result and the traces expected after "Open drive".
struct InitCase {
    const char* what;
    CardImageSpec spec;
    std::function<void(const std::string&)> patch;
    int result;
    std::vector<std::string> traces;  // after the "Open drive" trace
};

// Results seen here: 0 attached, -3 master boot record, -4 a volume boot record, -5 not a YQ card,
// -6 file entry table; the trace suffixes 1-x and 2-x name the first or recording record, with x
// for FAT12, FAT16 and FAT32.
TEST(QDiskSystemInit, EachCardGetsItsResultAndTraces) {
    // Puts one FAT32 record spanning the whole card in sector 0, with the given label.
    const auto fat32Sector0 = [](const char* label) {
        return [label](const std::string& path) {
            const auto record =
                test::Fat32WholeCardRecord(label, static_cast<uint32_t>(recsim::kDefaultCardSectors));
            ASSERT_TRUE(test::PatchImage(path, 0, record.data(), record.size()));
        };
    };
    // Zeroes the whole sector that starts at byte `at`.
    const auto zeroSector = [](int64_t at) {
        return [at](const std::string& path) {
            ChangeSector(path, at, [](uint8_t* s) { std::memset(s, 0, kSectorSize); });
        };
    };
    // With 512-byte sectors, a 700-byte image holds sector 0 but only 188 bytes of sector 1, and a
    // 300-byte image not even sector 0, so those reads fail and trace before their stage fails.
    const InitCase cases[] = {
        {"formatted card", {}, nullptr, 0, {}},
        {"card with a master boot record", {.masterBootRecord = true}, nullptr, 0, {}},
        {"2 GiB card", {.sectors = kLargeCardMinSectors}, nullptr, 0, {}},
        {"FAT32 first record labelled YQFS", {}, fat32Sector0("YQFSFATDISK"), 0, {}},
        {"largest FAT size", {.recordingFatSize = boot::kMaxFatSize32}, nullptr, 0, {}},
        {"all zero",
         {.unformatted = true},
         nullptr,
         -3,
         {"QDiskSystem::LoadMBR() - Signature !=0xAA55 \n", kLoadMbrFailed}},
        {"sector 0 zeroed",
         {.zeroSector0 = true},
         nullptr,
         -3,
         {"QDiskSystem::LoadMBR() - Signature !=0xAA55 \n", kLoadMbrFailed}},
        {"empty image",
         {.truncateTo = 0},
         nullptr,
         -3,
         {kReadFailed, "QDiskSystem::LoadMBR() - Read MBR data failed \n", kLoadMbrFailed}},
        {"shorter than one sector",
         {.truncateTo = 300},
         nullptr,
         -3,
         {kReadFailed, "QDiskSystem::LoadMBR() - Read MBR data failed \n", kLoadMbrFailed}},
        {"master boot record, sector 1 cut",
         {.masterBootRecord = true, .truncateTo = 700},
         nullptr,
         -4,
         {kReadFailed, "QDiskSystem::LoadVBR() - Read First Partition Failed 2\n", kLoadVbrFailed}},
        {"master boot record, sector 1 empty",
         {.masterBootRecord = true},
         zeroSector(512),
         -4,
         {"QDiskSystem::LoadVBR() - Unknown File System Type 1\n", kLoadVbrFailed}},
        {"unsigned FAT12 first record",
         {.masterBootRecord = true},
         BrokenRecord(512, boot::kFsType16, "FAT12"),
         -4,
         {"QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 1-1\n", kLoadVbrFailed}},
        {"unsigned FAT16 first record",
         {.masterBootRecord = true},
         BrokenRecord(512, boot::kFsType16, "FAT16"),
         -4,
         {"QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 1-2\n", kLoadVbrFailed}},
        {"unsigned FAT32 first record",
         {.masterBootRecord = true},
         BrokenRecord(512, boot::kFsType32, "FAT32"),
         -4,
         {"QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 1-3\n", kLoadVbrFailed}},
        {"shorter than the recording partition",
         {.truncateTo = VBR_START_ADDR},
         nullptr,
         -4,
         {kReadFailed, "QDiskSystem::LoadVBR() - Read Second Partition Failed \n", kLoadVbrFailed}},
        {"recording boot record cut",
         {.truncateTo = VBR_START_ADDR + 100},
         nullptr,
         -4,
         {kReadFailed, "QDiskSystem::LoadVBR() - Read Second Partition Failed \n", kLoadVbrFailed}},
        {"recording boot record zeroed",
         {.zeroRecordingBootRecord = true},
         nullptr,
         -4,
         {"QDiskSystem::LoadVBR() - Unknown File System Type 2\n", kLoadVbrFailed}},
        {"unsigned FAT12 recording record",
         {},
         BrokenRecord(VBR_START_ADDR, boot::kFsType16, "FAT12"),
         -4,
         {"QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 2-1\n", kLoadVbrFailed}},
        {"unsigned FAT16 recording record",
         {},
         BrokenRecord(VBR_START_ADDR, boot::kFsType16, "FAT16"),
         -4,
         {"QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 2-2\n", kLoadVbrFailed}},
        {"unsigned recording record",
         {.breakRecordingSignature = true},
         nullptr,
         -4,
         {"QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 2-3\n", kLoadVbrFailed}},
        {"first partition labelled NO NAME", {.firstLabel = "NO NAME"}, nullptr, -5, {kNotYq}},
        // Format removal leaves one FAT32 record over the whole card in sector 0.
        {"format removed, recording record left", {}, fat32Sector0("NO NAME"), -5, {kNotYq}},
        {"format removed, recording record gone",
         {.zeroRecordingBootRecord = true},
         fat32Sector0("NO NAME"),
         -4,
         {"QDiskSystem::LoadVBR() - Unknown File System Type 2\n", kLoadVbrFailed}},
        {"4096-byte recording sectors",
         {.recordingBytesPerSector = 4096},
         nullptr,
         -6,
         {"QDiskSystem::LoadFileEntry() - Get VBR Size 0 \n", kLoadEntryFailed}},
        {"FAT size beyond its bound",
         {.recordingFatSize = boot::kMaxFatSize32 + 1},
         nullptr,
         -6,
         {"QDiskSystem::LoadFileEntry() - Get VBR Size 0 \n", kLoadEntryFailed}},
        {"cut before the table",
         {.truncateTo = VBR_START_ADDR + kSectorSize},
         nullptr,
         -6,
         {kReadFailed, "QDiskSystem::LoadFileEntry() - Read File Entry Failed \n", kLoadEntryFailed}},
    };
    // Every card is made in one temporary folder.
    test::TempDir dir;
    int index = 0;
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each card gets its own file name from the running index.
        const std::string path = test::MakeCard(dir, "card" + std::to_string(index++) + ".img", c.spec);
        ASSERT_FALSE(path.empty());
        // The patch runs on the finished image, before the drive number is looked up and before
        // Init.
        if (c.patch) c.patch(path);
        const int number = DriveNumber(path);

        TraceCapture traces;
        QDiskSystem disk;
        EXPECT_EQ(disk.Init(path), c.result);
        // The "Open drive" trace comes first on every card, then the case's traces, in order.
        std::vector<std::string> expected{OpenTrace(path, number)};
        expected.insert(expected.end(), c.traces.begin(), c.traces.end());
        EXPECT_EQ(traces.Texts(), expected);
        // Open state, an open device and a live watchdog all follow success alone: any failing
        // stage leaves none of them behind.
        EXPECT_EQ(disk.IsOpen(), c.result == 0);
        EXPECT_EQ(disk.IsDeviceOpen(), c.result == 0) << "a failed attach keeps no device open";
        EXPECT_EQ(disk.GinThread<QDiskSystem>::IsAlive(), c.result == 0)
            << "the watchdog runs while attached";
        // The geometry read back must match the spec the card was built from; every successful
        // case has recording type '3'.
        if (c.result == 0) {
            EXPECT_EQ(disk.PhysicalDrive(), number);
            EXPECT_EQ(disk.PartitionNumber(), 0);
            EXPECT_EQ(disk.TotalSectors(), c.spec.sectors);
            EXPECT_EQ(disk.DriveText(), path);
            EXPECT_EQ(disk.RecordingType(), '3');
        } else {
            EXPECT_EQ(disk.PhysicalDrive(), -1);
        }
        // Free the space before the next card: each is a sparse file of over 2 GiB.
        disk.CloseAll();
        fs::remove(path);
    }
}

// Drives that are not listed, no longer files, or that fail to open, and boot-record loads with no
// drive attached.
TEST(QDiskSystemInit, DrivesThatCannotBeFoundOrOpened) {
    test::TempDir dir;
    TraceCapture traces;
    QDiskSystem disk;
    // Nothing attached: the boot-record steps refuse quietly.
    EXPECT_EQ(disk.LoadMBR(), -1);
    EXPECT_EQ(disk.LoadVBR(), -1);
    EXPECT_FALSE(disk.IsYQDisk());
    EXPECT_TRUE(traces.Texts().empty());

    // Never added to the drive list, so Init stops at -1 with one "Open drive ... failed" trace
    // and no physical ID.
    const std::string unknown = dir.File("not-listed.img");
    EXPECT_EQ(disk.Init(unknown), -1);
    EXPECT_EQ(traces.Texts(),
              std::vector<std::string>{"QDiskSystem::Init() - Open drive " + unknown + " failed \n"});

    // A listed drive that turned into a folder is no longer found.
    const std::string folder = test::MakeCard(dir, "folder.img", {.unformatted = true});
    ASSERT_FALSE(folder.empty());
    // The card was listed by MakeCard; replacing it by a folder of the same name makes Init return
    // -1 as for an unlisted path.
    fs::remove(folder);
    fs::create_directory(folder);
    traces.Clear();
    EXPECT_EQ(disk.Init(folder), -1);

    // A listed drive that is found but refuses to open for another reason than the right:
    // the running test program, which cannot be opened for writing while it runs.
    const std::string path = fs::canonical("/proc/self/exe").string();
    // The test binary itself is listed as a drive so it can be found but not opened.
    const int number = platform::DriveList::Instance().AddImage(path);
    ASSERT_GE(number, 0);
    traces.Clear();
    // -2 follows the open failure; the trace carries ETXTBSY in hex, the error Linux gives when a
    // running program is opened for writing.
    EXPECT_EQ(disk.Init(path), -2);
    EXPECT_EQ(traces.Texts(),
              (std::vector<std::string>{
                  OpenTrace(path, number),
                  "QDiskFileIO::OpenDevice - CreateFile GetLastError= " + test::Hex(ETXTBSY) + "\n",
                  "QDiskSystem::Init() - Open Physical ID " + std::to_string(number) + " failed \n"}));
    EXPECT_FALSE(disk.IsOpen());
}

TEST(QDiskSystemInit, AccessDeniedIsMinusEight) {
    // Dropping to an unprivileged user needs the effective user ID to be 0.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
    test::TempDir dir;
    // The folder must be searchable by the unprivileged user so that only the image's own rights
    // refuse it.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string path = test::MakeCard(dir, "private.img");
    ASSERT_FALSE(path.empty());
    // Owner-only rights on an image made as root keep the unprivileged user out.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const int number = DriveNumber(path);
    // The child's result is folded into one number: -code when the failure was traced and nothing
    // stayed attached, else 100 - code.
    const int result = test::RunUnprivileged([&path, number] {
        TraceCapture traces;
        QDiskSystem disk;
        const int code = disk.Init(path);
        const bool traced = traces.Contains("QDiskSystem::Init() - Open Physical ID " +
                                            std::to_string(number) + " failed \n");
        // With code -8: traced and closed gives 8, otherwise 108; a different code such as -2
        // gives 2 or 102.
        return traced && !disk.IsOpen() ? -code : 100 - code;
    });
    EXPECT_EQ(result, 8) << "100 + the result: the failure was not traced or left the card attached";
}

// With a master boot record, the first boot record is sector 1; on a plain card, sector 0 is the
// first boot record and the recording boot record sits at VBR_START_ADDR.
TEST(QDiskSystemInit, BootRecordsComeFromTheRightSectors) {
    test::TempDir dir;
    // With a master boot record the first boot record is sector 1, not the partition's start.
    const std::string mbrCard = test::MakeCard(dir, "mbr.img", {.masterBootRecord = true});
    ASSERT_FALSE(mbrCard.empty());
    QDiskSystem disk;
    ASSERT_EQ(disk.Init(mbrCard), 0);
    const auto sector0 = test::ReadImage(mbrCard, 0, kSectorSize),
               sector1 = test::ReadImage(mbrCard, 512, kSectorSize);
    // The records are compared byte for byte with the image sectors they should come from.
    EXPECT_TRUE(std::equal(sector0.begin(), sector0.end(), disk.MBR().begin()));
    EXPECT_TRUE(std::equal(sector1.begin(), sector1.end(), disk.FirstBootRecord().begin()));
    EXPECT_EQ(disk.FirstType(), '1');
    disk.CloseAll();
    fs::remove(mbrCard);

    // On a formatted card sector 0 is the boot record itself, and sector 1 is never looked at.
    const std::string card = test::MakeCard(dir, "plain.img");
    ASSERT_FALSE(card.empty());
    // Sector 1 is filled with 0xFF; Init still succeeds and the first record equals sector 0, so
    // sector 1 was not read.
    ChangeSector(card, 512, [](uint8_t* s) { std::memset(s, 0xFF, kSectorSize); });
    ASSERT_EQ(disk.Init(card), 0);
    const auto first = test::ReadImage(card, 0, kSectorSize);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), disk.FirstBootRecord().begin()));
    const auto recording = test::ReadImage(card, VBR_START_ADDR, kSectorSize);
    EXPECT_TRUE(std::equal(recording.begin(), recording.end(), disk.RecordingBootRecord().begin()));
    EXPECT_EQ(disk.FirstType(), '1');
    // The unchanged plain card passes the format check.
    EXPECT_TRUE(disk.IsYQDisk());
}

// The table starts right after the reserved sectors and the FATs, and GetVBRSize is that distance
// from VBR_START_ADDR.
TEST(QDiskSystemInit, TheTableFollowsTheRecordingBootRecord) {
    struct Case {
        const char* what;
        std::function<void(uint8_t*)> change;
        int result;
        int64_t dataOffset;  // from VBR_START_ADDR, when attached
    };
    // Makes the recording record a FAT16 one with the given reserved sectors, FAT count and 16-bit
    // FAT size.
    const auto fat16 = [](uint16_t reserved, uint8_t fats, uint16_t fatSize) {
        return [=](uint8_t* s) {
            std::memcpy(s + boot::kFsType16, "FAT16   ", 8);
            PutLE16(s + boot::kReservedSectors, reserved);
            s[boot::kNumberOfFats] = fats;
            PutLE16(s + boot::kFatSize16, fatSize);
            PutLE32(s + boot::kFatSize32, 0xFFFFFFFF);  // not looked at for type '1'
        };
    };
    // FAT16 gives (4 + 2*100)*512 = 104448, FAT32 gives (38 + 2*4096)*512 = 4213760, and the
    // largest FAT16 values give (65535 + 255*65535)*512 = 8589803520, more than 2^32, so Init
    // fails with -6.
    const Case cases[] = {
        {"FAT16 layout", fat16(4, 2, 100), 0, (4 + 2 * 100) * 512},
        {"FAT32 layout",
         [](uint8_t* s) {
             PutLE16(s + boot::kReservedSectors, 38);
             s[boot::kNumberOfFats] = 2;
             PutLE32(s + boot::kFatSize32, 0x1000);
         },
         0, (38 + 2 * 0x1000) * 512},
        {"FAT16 layout past 32 bits", fat16(0xFFFF, 255, 0xFFFF), -6, -1},
        {"FAT16 layout with 4096-byte sectors",
         [&](uint8_t* s) {
             // The FAT16 layout that succeeds above, but with 4096 bytes per sector, which Init
             // refuses.
             fat16(4, 2, 100)(s);
             PutLE16(s + boot::kBytesPerSector, 4096);
         },
         -6, -1},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string card = test::MakeCard(dir, "card.img");
        ASSERT_FALSE(card.empty());
        ChangeSector(card, VBR_START_ADDR, c.change);
        QDiskSystem disk;
        EXPECT_EQ(disk.Init(card), c.result);
        if (c.result == 0) {
            // The table address is the recording record's address plus the same offset that
            // GetVBRSize returns.
            EXPECT_EQ(disk.TableAddress(), VBR_START_ADDR + c.dataOffset);
            EXPECT_EQ(static_cast<int64_t>(disk.GetVBRSize()), c.dataOffset);
        } else {
            // A failed load leaves the size at 0.
            EXPECT_EQ(disk.GetVBRSize(), 0u);
        }
        disk.CloseAll();
        fs::remove(card);
    }
}

// Removing the image or cutting it below its first sector must end the watchdog and call the
// lost-card callback once, if one is set.
TEST(QDiskSystemWatchdog, ACardThatGoesAwayIsReportedOnce) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> pull;
        bool withCallback;
    };
    // The third case has no callback, so the watchdog must end without calling one.
    const Case cases[] = {
        {"image removed", [](const std::string& path) { fs::remove(path); }, true},
        {"image cut below its first sector", [](const std::string& path) { test::ResizeImage(path, 100); },
         true},
        {"image removed, nobody listening", [](const std::string& path) { fs::remove(path); }, false},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string card = test::MakeCard(dir, "card.img");
        ASSERT_FALSE(card.empty());
        QDiskSystem disk;
        // Atomic because the callback writes them while the test waits on the watchdog thread.
        std::atomic<int> calls{0}, value{0};
        if (c.withCallback)
            disk.SetCardLostCallback([&](int v) {
                value = v;
                ++calls;
            });
        ASSERT_EQ(disk.Init(card), 0);
        ASSERT_TRUE(disk.GinThread<QDiskSystem>::IsAlive());
        c.pull(card);
        // WaitUntil polls until the watchdog thread has ended or gives up.
        EXPECT_TRUE(test::WaitUntil([&] { return !disk.GinThread<QDiskSystem>::IsAlive(); }))
            << "the watchdog ends once the card is gone";
        EXPECT_EQ(calls, c.withCallback ? 1 : 0);
        if (c.withCallback) {
            // The callback receives 1 in both cases that set one.
            EXPECT_EQ(value, 1);
        }
        // Losing the card only stops the watchdog; the card stays attached until CloseAll.
        EXPECT_TRUE(disk.IsOpen()) << "the card stays attached until it is closed";
        disk.CloseAll();
        EXPECT_FALSE(disk.IsOpen());
        fs::remove(card);
    }
}

// Card files opened through the system are counted in its open file list and closed by CloseAll,
// which also stops the watchdog.
TEST(QDiskSystemLifecycle, CloseAllDetachesAndClosesEveryCardFile) {
    test::TempDir dir;
    const std::string card = test::MakeCard(dir, "card.img", {.recordings = 2});
    ASSERT_FALSE(card.empty());
    QDiskSystem disk;
    ASSERT_EQ(disk.Init(card), 0);
    // The card holds two recordings, so its table has at least two entries.
    const std::size_t entries = disk.GetFileEntries().size();
    ASSERT_GE(entries, 2u);
    // Each card file is bound to this system and looked up by name.
    QDiskFileIO first(&disk), second(&disk);
    ASSERT_NE(first.Open("PICT0001", "r"), nullptr);
    ASSERT_NE(second.Open("PICT0002", "r"), nullptr);
    EXPECT_EQ(disk.OpenFileCount(), 2u);

    disk.CloseAll();
    EXPECT_FALSE(disk.IsOpen());
    EXPECT_FALSE(first.IsOpen());
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(disk.OpenFileCount(), 0u);
    EXPECT_FALSE(disk.GinThread<QDiskSystem>::IsAlive());
    EXPECT_EQ(disk.GetFileEntries().size(), entries) << "the table is kept until the next load";
    QDiskFileIO late(&disk);
    EXPECT_EQ(late.Open("PICT0001", "r"), nullptr) << "a detached card opens nothing";
    uint8_t buffer[1024];
    second.Seek(0, 0);
    EXPECT_EQ(second.Read(buffer, 1024), 0u) << "a closed card file reads nothing";
    // Close on a file that CloseAll already closed returns 0.
    EXPECT_EQ(first.Close(), 0);
    disk.CloseAll();  // nothing attached: nothing happens

    // After CloseAll the same system object attaches again and restarts the watchdog.
    ASSERT_EQ(disk.Init(card), 0) << "the same card attaches again";
    EXPECT_TRUE(disk.GinThread<QDiskSystem>::IsAlive());
    // A closed card file can be opened again, here on another recording.
    ASSERT_NE(first.Open("PICT0002", "r"), nullptr);
    ASSERT_EQ(first.Read(buffer, 4), 4u);
    // The recording begins with the four bytes "RIFF", the header of a RIFF container.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "RIFF");
}

// Init on a second card without CloseAll closes every card file of the first.
TEST(QDiskSystemLifecycle, AttachingAnotherCardDetachesTheFirst) {
    test::TempDir dir;
    const std::string cardA = test::MakeCard(dir, "a.img", {.recordings = 1});
    const std::string cardB = test::MakeCard(dir, "b.img", {.recordings = 1, .recording = {.minute = 30}});
    ASSERT_FALSE(cardA.empty());
    ASSERT_FALSE(cardB.empty());
    QDiskSystem disk;
    ASSERT_EQ(disk.Init(cardA), 0);
    QDiskFileIO fileA(&disk);
    ASSERT_NE(fileA.Open("PICT0001", "r"), nullptr);

    // fileA is left closed and the open list empty.
    ASSERT_EQ(disk.Init(cardB), 0);
    EXPECT_FALSE(fileA.IsOpen()) << "card files of the first card are closed";
    EXPECT_EQ(disk.OpenFileCount(), 0u);
    EXPECT_EQ(disk.PhysicalDrive(), DriveNumber(cardB));
    QDiskFileIO fileB(&disk);
    ASSERT_NE(fileB.Open("PICT0001", "r"), nullptr);
    uint8_t sector[kSectorSize];
    ASSERT_EQ(fileB.Read(sector, kSectorSize), kSectorSize);
    // Byte 314 of the first sector is checked against the minute 30 that only card B's spec sets.
    EXPECT_EQ(sector[314], 30) << "the file is read from the second card";
}

// A card file may be destroyed while open, and may also be closed after its system is gone.
TEST(QDiskSystemLifecycle, CardFilesMayOutliveTheReaderAndTheReverse) {
    test::TempDir dir;
    const std::string card = test::MakeCard(dir, "card.img");
    ASSERT_FALSE(card.empty());
    // Starts with no system; reset below replaces it with a file opened through `disk`.
    auto file = std::make_unique<QDiskFileIO>(nullptr);
    {
        auto disk = std::make_unique<QDiskSystem>();
        ASSERT_EQ(disk->Init(card), 0);
        QDiskFileIO* raw = new QDiskFileIO(disk.get());
        ASSERT_NE(raw->Open("PICT0001", "r"), nullptr);
        // The unique_ptr now owns the open card file, which outlives `disk` at the end of this
        // block.
        file.reset(raw);
        {
            QDiskFileIO dropped(disk.get());
            ASSERT_NE(dropped.Open("PICT0002", "r"), nullptr);
            // Both open files are in the system's list.
            EXPECT_EQ(disk->OpenFileCount(), 2u);
        }
        EXPECT_EQ(disk->OpenFileCount(), 1u) << "a card file destroyed while open leaves the list";
    }
    // The reader is gone; the file still closes cleanly.
    EXPECT_EQ(file->Close(), 0);
    // Destroying the closed file after its system is gone.
    file.reset();
}

}  // namespace
}  // namespace qrn
