/*
 * Exercises the two raw-device flavours, the card file QDiskFileIO and the reader CStoReader,
 * against images registered on the process-wide DriveList, and also covers LookupDrive and the
 * plain DiskFileIO file wrapper. The fixture writes a pattern image and lists it. Each test then
 * opens devices by drive number or by path, positions them, reads and writes, and checks both the
 * bytes on disk and the trace lines captured for that flavour. Most cases run through both
 * flavours via MakeDevice, so the flavours' different traces and size checks are expected side by
 * side. The drive list is a singleton shared by every test, so tests take drive numbers from
 * AddImage instead of assuming them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "StorageTestSupport.h"
#include "TestSupport.h"
#include "base/Trace.h"
#include "platform/DriveList.h"
#include "storage/CStoReader.h"
#include "storage/DiskFileIO.h"
#include "storage/LookupDrive.h"
#include "storage/QDiskFileIO.h"

namespace qrn {
namespace {

using platform::DriveList;
namespace fs = std::filesystem;
using test::Hex;

// The image is kImageSectors sectors long, so kImageBytes is its exact end. Positions just past it
// separate the reader, which bounds-checks, from the card file, which does not.
constexpr int kImageSectors = 8;
constexpr int64_t kImageBytes = kImageSectors * kSectorSize;

// Selects which RawDevice implementation a case runs through; Name gives the label printed in
// failure messages.
enum class Flavour { CardFile, Reader };
const char* Name(Flavour flavour) {
    return flavour == Flavour::CardFile ? "QDiskFileIO" : "CStoReader";
}

// Each call returns a new, unopened device owned by the caller. No handle or position carries over
// from an earlier case.
std::unique_ptr<RawDevice> MakeDevice(Flavour flavour) {
    if (flavour == Flavour::CardFile) return std::make_unique<QDiskFileIO>();
    return std::make_unique<CStoReader>();
}

// Prefix of the write and positioning traces of each flavour.
std::string WritePrefix(Flavour flavour) {
    // The reader's positioning and write traces have no prefix, so its expected lines are the bare
    // message. The card file's lines start with this text.
    return flavour == Flavour::CardFile ? "QDiskFileIO::WriteDevice - " : "";
}

// Every test gets a fresh temp directory holding a listed pattern image, and m_number holds that
// image's drive number. The ASSERTs in SetUp stop the test when the image cannot be written or
// listed.
class RawDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        m_image = m_dir.File("pattern.img");
        ASSERT_TRUE(test::WritePatternImage(m_image, kImageSectors));
        // AddImage gives a negative number on failure, which the next line rejects. Otherwise the
        // number indexes the drive list.
        m_number = DriveList::Instance().AddImage(m_image);
        ASSERT_GE(m_number, 0);
    }
    test::TempDir m_dir;
    std::string m_image;
    int m_number = -1;
};

TEST_F(RawDeviceTest, DrivesOpenByTheirNumberOnTheDriveList) {
    // Numbers index the drive list, so numbers past 9 name drives like any other.
    std::vector<std::pair<int, uint8_t>> drives;
    // Each image is one 512-byte sector: a first byte of 0x40 + i followed by 511 zeros. For
    // example, the eleventh image (i = 10) starts with 0x4A, so a wrong drive shows up as a wrong
    // first byte.
    for (int i = 0; i < 11; ++i) {
        const std::string path = m_dir.File("d" + std::to_string(i) + ".img");
        std::ofstream(path, std::ios::binary)
            .put(static_cast<char>(0x40 + i))
            .write(std::string(511, '\0').data(), 511);
        const int number = DriveList::Instance().AddImage(path);
        ASSERT_GE(number, 0);
        drives.emplace_back(number, static_cast<uint8_t>(0x40 + i));
    }
    // The SetUp image and the images of earlier tests are listed first, so the last of the eleven
    // numbers is at least 10. This check makes sure a two-digit number is actually opened.
    ASSERT_GE(drives.back().first, 10);
    for (const auto& [number, marker] : drives) {
        CStoReader reader;
        ASSERT_TRUE(reader.OpenDevice(number, RawDevice::kGenericRead)) << number;
        uint8_t sector[kSectorSize];
        ASSERT_TRUE(reader.ReadDevice(sector, kSectorSize));
        EXPECT_EQ(sector[0], marker) << "drive " << number;
    }
}

TEST_F(RawDeviceTest, UnknownDriveNumbersFailAndOnlyTheCardFileTracesIt) {
    // Three numbers outside the list: a negative one, the first index past the current end, and
    // one far past it.
    const int unknown[] = {-1, static_cast<int>(DriveList::Instance().Drives().size()), 100000};
    for (Flavour flavour : {Flavour::CardFile, Flavour::Reader}) {
        for (int number : unknown) {
            // A new capture per open, so the expected trace covers only this one call.
            TraceCapture traces;
            auto device = MakeDevice(flavour);
            EXPECT_FALSE(device->OpenDevice(number, RawDevice::kReadWrite)) << Name(flavour) << " " << number;
            EXPECT_FALSE(device->IsDeviceOpen());
            // The card file traces one line carrying ENODEV in hex; the reader fails without
            // tracing.
            const std::vector<std::string> expected =
                flavour == Flavour::CardFile
                    ? std::vector<std::string>{"QDiskFileIO::OpenDevice - CreateFile GetLastError= " +
                                               Hex(ENODEV) + "\n"}
                    : std::vector<std::string>{};
            EXPECT_EQ(traces.Texts(), expected) << Name(flavour);
        }
    }
}

TEST_F(RawDeviceTest, OpenFileNeverCreatesAndWritesOnlyToListedDrives) {
    const std::string missing = m_dir.File("missing.img");
    const std::string unlisted = m_dir.File("unlisted.img");
    ASSERT_TRUE(test::WritePatternImage(unlisted, 1));
    struct Case {
        std::string path;
        uint32_t access;
        bool opens;
        int error;  // traced by the card file when the open fails
    };
    // The write rule is decided by the list. A read-only open of any existing file succeeds. A
    // read-write open of an unlisted path fails with EPERM, even when the file does not exist,
    // before anything is opened. Only the listed image opens read-write.
    const Case cases[] = {
        {missing, RawDevice::kGenericRead, false, ENOENT},
        {missing, RawDevice::kReadWrite, false, EPERM},  // not on the list: refused before any open
        {unlisted, RawDevice::kGenericRead, true, 0},
        {unlisted, RawDevice::kReadWrite, false, EPERM},
        {m_image, RawDevice::kReadWrite, true, 0},
    };
    for (const Case& c : cases) {
        for (Flavour flavour : {Flavour::CardFile, Flavour::Reader}) {
            SCOPED_TRACE(testing::Message()
                         << Name(flavour) << " " << c.path << " access " << std::hex << c.access);
            TraceCapture traces;
            auto device = MakeDevice(flavour);
            EXPECT_EQ(device->OpenFile(c.path, c.access), c.opens);
            EXPECT_EQ(device->IsDeviceOpen(), c.opens);
            // LastError and the trace are checked only on failure; a successful open is not
            // expected to trace.
            if (!c.opens) {
                EXPECT_EQ(device->LastError(), c.error);
                const std::vector<std::string> expected =
                    flavour == Flavour::CardFile
                        ? std::vector<std::string>{"QDiskFileIO::OpenFile - CreateFile GetLastError= " +
                                                   Hex(c.error) + "\n"}
                        : std::vector<std::string>{};
                EXPECT_EQ(traces.Texts(), expected);
            }
            // Checked after every case, including the read-write ones, so neither flavour creates
            // the missing file through a create-capable open.
            EXPECT_FALSE(fs::exists(missing)) << "opening must never create an image";
        }
    }
    // A listed image opened for writing is written.
    CStoReader writer;
    // A freshly opened device starts at offset 0, so the four bytes land at the very start of the
    // image, where ReadImage reads them back.
    ASSERT_TRUE(writer.OpenFile(m_image, RawDevice::kReadWrite));
    const uint8_t marker[4] = {'m', 'a', 'r', 'k'};
    ASSERT_TRUE(writer.WriteDevice(marker, 4));
    EXPECT_EQ(test::ReadImage(m_image, 0, 4), std::vector<uint8_t>(marker, marker + 4));
}

// A listed image whose path is replaced after listing (a link to another file, or another file
// renamed over it) is no longer the drive: every open is refused and the other file keeps
// its bytes.
TEST_F(RawDeviceTest, AListedPathSwappedAfterListingIsRefused) {
    const std::string victim = m_dir.File("victim.img");
    const std::string impostor = m_dir.File("impostor.img");
    const std::string kept = m_dir.File("kept.img");
    const struct {
        const char* what;
        bool link;  // replace by a symbolic link to the victim, else rename a copy over the path
    } cases[] = {{"symbolic link", true}, {"renamed file", false}};
    // Each case rewrites the victim and lists a new path, so the second case does not depend on
    // the state the first one left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test::WritePatternImage(victim, kImageSectors));
        const std::string listed = m_dir.File(std::string("swapped-") + (c.link ? "link" : "file") + ".img");
        ASSERT_TRUE(test::WritePatternImage(listed, kImageSectors));
        const int number = DriveList::Instance().AddImage(listed);
        ASSERT_GE(number, 0);
        // The listed file is moved aside to kept, so the listed path can be taken over. The list
        // still names the path, but the file behind it is no longer the one that was listed.
        fs::rename(listed, kept);
        if (c.link) {
            fs::create_symlink(victim, listed);
        } else {
            ASSERT_TRUE(test::WritePatternImage(impostor, kImageSectors));
            fs::rename(impostor, listed);
        }
        // The file a wrong open would hit: the victim when the path is a symlink, or the impostor
        // now sitting at the listed path.
        const std::string target = c.link ? victim : listed;
        const uint64_t before = test::HashFileRange(target, 0, kImageBytes);
        for (Flavour flavour : {Flavour::CardFile, Flavour::Reader}) {
            for (uint32_t access : {RawDevice::kGenericRead, RawDevice::kReadWrite}) {
                auto device = MakeDevice(flavour);
                EXPECT_FALSE(device->OpenDevice(number, access))
                    << Name(flavour) << " " << std::hex << access;
                // Both flavours report kNotTheListedNode, for read and read-write access alike.
                // The rest of the loop shows that neither a volume open nor a file open of the
                // same path gets round the refusal, and that the unopened device refuses writes.
                EXPECT_EQ(device->LastError(), platform::kNotTheListedNode) << Name(flavour);
                EXPECT_FALSE(device->OpenVolume(listed, access)) << Name(flavour);
                EXPECT_FALSE(device->OpenFile(listed, access)) << Name(flavour);
                EXPECT_FALSE(device->WriteDevice("x", 1));
            }
        }
        EXPECT_EQ(test::HashFileRange(target, 0, kImageBytes), before) << "the other file was written";
        // Listing the path again names the new file as the card.
        fs::remove(listed);
        fs::rename(kept, listed);
        CStoReader reader;
        EXPECT_TRUE(reader.OpenDevice(number, RawDevice::kGenericRead)) << "the listed file itself opens";
    }
}

// Writers of one card exclude each other across programs: a read-write open of the card
// reader's writer flavour is refused at once while another program holds the card's lock, and
// nothing is written; reading, and the card reader (which never writes), are not held up.
TEST_F(RawDeviceTest, ASecondWriterOfACardIsRefusedWhileTheFirstHoldsIt) {
    // The hash is taken before the other program locks, and compared after the block, to show the
    // refused writer changed nothing.
    const uint64_t before = test::HashFileRange(m_image, 0, kImageBytes);
    {
        // Another program's writer, as flock sees it: a lock on a description of its own.
        const int other = ::open(m_image.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        // Non-blocking, so the test fails rather than hangs if the lock were already held.
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        CStoReader writer;
        EXPECT_FALSE(writer.OpenDevice(m_number, RawDevice::kReadWrite));
        EXPECT_EQ(writer.LastError(), platform::kCardBusy);
        // IsCardBusy must recognise the code the failed open stored, since callers test for a busy
        // card through it.
        EXPECT_TRUE(platform::IsCardBusy(writer.LastError()));
        // After the refused open the device has no handle, so no write can reach the image.
        EXPECT_FALSE(writer.WriteDevice("x", 1));
        EXPECT_FALSE(writer.OpenFile(m_image, RawDevice::kReadWrite));
        EXPECT_EQ(writer.LastError(), platform::kCardBusy);
        CStoReader reader;
        // Opens that do not take the writer's lock still go through while it is held: the reader
        // opened for reading, and QDiskFileIO opened read-write.
        EXPECT_TRUE(reader.OpenDevice(m_number, RawDevice::kGenericRead));
        QDiskFileIO card;
        EXPECT_TRUE(card.OpenDevice(m_number, RawDevice::kReadWrite));
        ::close(other);
    }
    EXPECT_EQ(test::HashFileRange(m_image, 0, kImageBytes), before) << "the refused writer wrote";

    // Writers of this program share the lock, for as long as one of them is open.
    CStoReader first, second;
    // flock locks belong to open file descriptions. Two writers in one program both succeeding
    // shows they share one lock rather than each locking its own description.
    ASSERT_TRUE(first.OpenDevice(m_number, RawDevice::kReadWrite));
    ASSERT_TRUE(second.OpenDevice(m_number, RawDevice::kReadWrite));
    // The probe opens a new description of the image and tries a non-blocking exclusive flock on
    // it. A failure with EWOULDBLOCK means a writer of this program still holds the card.
    // Read-only access is enough for flock.
    const auto lockedElsewhere = [this] {
        const int other = ::open(m_image.c_str(), O_RDONLY | O_CLOEXEC);
        const bool refused = ::flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(other);
        return refused;
    };
    EXPECT_TRUE(lockedElsewhere());
    // Closing one of the two writers must not release the shared lock; only closing the last one
    // does.
    first.CloseDevice();
    EXPECT_TRUE(lockedElsewhere()) << "released while a writer is still open";
    second.CloseDevice();
    EXPECT_FALSE(lockedElsewhere()) << "still held after the last writer closed";
}

TEST_F(RawDeviceTest, OpenVolumeOfAnImageIsTheImageItself) {
    QDiskFileIO volume;
    ASSERT_TRUE(volume.OpenVolume(m_image, RawDevice::kGenericRead));
    uint8_t byte = 0;
    // For an image, a volume open reads the image file directly, so position 1024 yields the
    // pattern byte for offset 1024.
    ASSERT_TRUE(volume.SetDevicePointer64(1024, RawDevice::kFromStart));
    ASSERT_TRUE(volume.ReadDevice(&byte, 1));
    EXPECT_EQ(byte, test::PatternByte(1024));

    TraceCapture traces;
    QDiskFileIO unknown;
    // A path that is not a listed image fails with ENODEV in the card file's OpenVolume trace.
    EXPECT_FALSE(unknown.OpenVolume(m_dir.File("nothing.img"), RawDevice::kGenericRead));
    EXPECT_EQ(
        traces.Texts(),
        std::vector<std::string>{"QDiskFileIO::OpenVolume - CreateFile GetLastError= " + Hex(ENODEV) + "\n"});
}

TEST_F(RawDeviceTest, PositioningRoundsToSectorsAndOnlyTheReaderChecksTheSize) {
    struct Case {
        Flavour flavour;
        int64_t start;  // position before the call
        int64_t address;
        int method;
        bool ok;
        int64_t position;     // new position when ok
        // The repair trace prints the low 32 bits of the rounded address in hex. For example, 512
        // + 0x100 = 768 rounds down to 512 and is traced as 200, and 0x100000100 rounds to
        // 0x100000000, whose low 32 bits trace as 0.
        std::string repair;   // low 32 bits of the rounded address, when a repair is traced
        std::string failure;  // "address error" text, when traced
    };
    // The reader accepts an address exactly at kImageBytes but refuses one sector past it, and
    // refuses -512 without a trace. The card file refuses -512 with a trace whose address fffffe00
    // is -512 as 32 bits, plus EINVAL. The relative methods add to the current position or to the
    // end: from 1024, a move of 512 from the current position gives 1536, and -512 from the end
    // gives kImageBytes - 512.
    const Case cases[] = {
        {Flavour::CardFile, 0, 1024, RawDevice::kFromStart, true, 1024, "", ""},
        {Flavour::CardFile, 0, 512 + 0x100, RawDevice::kFromStart, true, 512, "200", ""},
        {Flavour::Reader, 0, 512 + 0x100, RawDevice::kFromStart, true, 512, "200", ""},
        {Flavour::Reader, 0, kImageBytes, RawDevice::kFromStart, true, kImageBytes, "", ""},
        {Flavour::Reader, 0, kImageBytes + 512, RawDevice::kFromStart, false, 0, "", ""},
        {Flavour::Reader, 0, -512, RawDevice::kFromStart, false, 0, "", ""},
        // Without the bound check a card file positions anywhere; the read there fails instead.
        {Flavour::CardFile, 0, kImageBytes + 512, RawDevice::kFromStart, true, kImageBytes + 512, "", ""},
        {Flavour::CardFile, 0, 0x100000100, RawDevice::kFromStart, true, 0x100000000, "0", ""},
        {Flavour::CardFile, 0, -512, RawDevice::kFromStart, false, 0, "",
         "address = fffffe00 error=" + Hex(EINVAL)},
        {Flavour::CardFile, 1024, 512, RawDevice::kFromCurrent, true, 1536, "", ""},
        {Flavour::CardFile, 1024, -512, RawDevice::kFromEnd, true, kImageBytes - 512, "", ""},
        {Flavour::Reader, 1024, 1024, RawDevice::kFromCurrent, true, 2048, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << Name(c.flavour) << " address " << c.address << " method " << c.method);
        auto device = MakeDevice(c.flavour);
        ASSERT_TRUE(device->OpenDevice(m_number, RawDevice::kGenericRead));
        // The start position is set before the capture begins, so its own trace, if any, is not
        // counted.
        ASSERT_TRUE(device->SetDevicePointer64(c.start, RawDevice::kFromStart));
        TraceCapture traces;
        // -7 is a value no positioning call would store, so a failed call is seen to leave the
        // out-parameter untouched.
        int64_t position = -7;
        EXPECT_EQ(device->SetDevicePointer64(c.address, c.method, &position), c.ok);
        std::vector<std::string> expected;
        if (!c.repair.empty())
            expected.push_back(WritePrefix(c.flavour) + "repair address = " + c.repair + "\n");
        if (!c.failure.empty()) expected.push_back(WritePrefix(c.flavour) + c.failure + "\n");
        EXPECT_EQ(traces.Texts(), expected);
        if (c.ok) {
            EXPECT_EQ(position, c.position);
            EXPECT_EQ(device->DevicePosition(), c.position);
        } else {
            EXPECT_EQ(position, -7) << "a failed positioning stores no position";
        }
    }
}

TEST_F(RawDeviceTest, ReadsAndWritesMoveExactCountsAndFailuresAreTracedByFlavour) {
    for (Flavour flavour : {Flavour::CardFile, Flavour::Reader}) {
        SCOPED_TRACE(Name(flavour));
        const bool card = flavour == Flavour::CardFile;
        std::vector<uint8_t> buffer(1024);

        // Closed device: reads fail, writes fail with the invalid-handle trace.
        auto closed = MakeDevice(flavour);
        {
            TraceCapture traces;
            // A read on a closed device fails without tracing; only the write traces, which is why
            // exactly one line is expected.
            EXPECT_FALSE(closed->ReadDevice(buffer.data(), 512));
            EXPECT_FALSE(closed->WriteDevice(buffer.data(), 512));
            EXPECT_EQ(traces.Texts(),
                      std::vector<std::string>{WritePrefix(flavour) + "m_hDevice == INVALID_HANDLE_VALUE\n"});
        }

        auto device = MakeDevice(flavour);
        ASSERT_TRUE(device->OpenDevice(m_number, RawDevice::kReadWrite));
        ASSERT_TRUE(device->SetDevicePointer64(512, RawDevice::kFromStart));
        const uint64_t readsBefore = device->DeviceReadCount();
        // A 1024-byte read from offset 512 is one device read and moves the position to 1536.
        ASSERT_TRUE(device->ReadDevice(buffer.data(), 1024));
        EXPECT_EQ(device->DeviceReadCount(), readsBefore + 1);
        EXPECT_EQ(device->DevicePosition(), 1536);
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(buffer[i], test::PatternByte(512 + i)) << i;

        // A different fill per flavour: both flavours write the same 512 bytes at offset 1536 of
        // the shared image, so the second flavour's bytes must be told apart from the first's.
        const std::vector<uint8_t> data(512, card ? 0xC1 : 0xC2);
        ASSERT_TRUE(device->WriteDevice(data.data(), 512));
        EXPECT_EQ(device->DevicePosition(), 2048);
        EXPECT_EQ(device->DeviceBytesWritten(), 512u);
        EXPECT_EQ(test::ReadImage(m_image, 1536, 512), data);
        // The write covered only offsets 1536 to 2047; byte 2048 must still hold its pattern
        // value.
        EXPECT_EQ(test::ReadImage(m_image, 2048, 1)[0], test::PatternByte(2048))
            << "nothing written past the count";

        // A read that runs past the end of the image is a failure, not a short success.
        {
            TraceCapture traces;
            // Starting one sector before the end and asking for two sectors runs 512 bytes past
            // the image.
            ASSERT_TRUE(device->SetDevicePointer64(kImageBytes - 512, RawDevice::kFromStart));
            EXPECT_FALSE(device->ReadDevice(buffer.data(), 1024));
            EXPECT_EQ(device->DevicePosition(), kImageBytes - 512) << "a failed read does not move";
            const std::vector<std::string> expected =
                card ? std::vector<std::string>{"QDiskFileIO::ReadDevice - ReadFile GetLastError= " +
                                                Hex(EIO) + "\n"}
                     : std::vector<std::string>{};
            EXPECT_EQ(traces.Texts(), expected);
        }

        // A device opened for reading refuses writes with the write-error trace.
        auto reading = MakeDevice(flavour);
        ASSERT_TRUE(reading->OpenDevice(m_number, RawDevice::kGenericRead));
        TraceCapture traces;
        // A device opened only for reading refuses writes with EBADF, traced with each flavour's
        // own prefix.
        EXPECT_FALSE(reading->WriteDevice(data.data(), 512));
        EXPECT_EQ(traces.Texts(), std::vector<std::string>{WritePrefix(flavour) +
                                                           "WriteDevice GetLastError= " + Hex(EBADF) + "\n"});
        reading->CloseDevice();
        EXPECT_FALSE(reading->IsDeviceOpen());
    }
}

// Root reads and writes everything, so refused opens are checked as an unprivileged user.
class UnprivilegedTest : public RawDeviceTest {
protected:
    // The skip comes before the base SetUp, so no image is made on machines that cannot drop
    // privileges. The temp directory gets mode 0755 so the unprivileged user can reach the image
    // inside it.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
        RawDeviceTest::SetUp();
        ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
    }
};

TEST_F(UnprivilegedTest, AReadOnlyImageStillReadsThroughACardFileButNotThroughTheReader) {
    // Mode 0644: the owner (root) may write, while the dropped user may only read.
    ASSERT_EQ(::chmod(m_image.c_str(), 0644), 0);
    const int number = m_number;
    const std::string image = m_image;
    // Each check sets one bit of the child's result when it does not hold.
    const int failures = test::RunUnprivileged([number, image] {
        int bits = 0;
        QDiskFileIO card;
        // The card file's read-write open must succeed even though the image is read-only to this
        // user; its write then has to fail (bit 4).
        if (!card.OpenDevice(number, RawDevice::kReadWrite)) bits |= 1;
        uint8_t sector[kSectorSize];
        if (!card.SetDevicePointer64(0, RawDevice::kFromStart) || !card.ReadDevice(sector, kSectorSize) ||
            sector[5] != test::PatternByte(5))
            bits |= 2;
        if (card.WriteDevice(sector, kSectorSize)) bits |= 4;
        QDiskFileIO byPath;
        if (!byPath.OpenFile(image, RawDevice::kReadWrite)) bits |= 8;
        CStoReader reader;
        if (reader.OpenDevice(number, RawDevice::kReadWrite)) bits |= 16;
        // The reader refuses the read-write open with EACCES, yet still opens the same drive for
        // reading.
        if (reader.LastError() != EACCES) bits |= 32;
        if (!reader.OpenDevice(number, RawDevice::kGenericRead)) bits |= 64;
        return bits;
    });
    EXPECT_EQ(failures, 0);
}

TEST_F(RawDeviceTest, LookupDriveGivesNumbersAndSizeAndAppliesTheLargeCardRule) {
    struct Case {
        int64_t sectors;
        bool requireLarge;
        int result;
    };
    // Exactly kLargeCardMinSectors sectors passes when a large card is not required, but returns
    // -8 when it is; one more sector passes. 16 sectors fails the large-card rule.
    const Case cases[] = {
        {kLargeCardMinSectors, false, 0},
        {kLargeCardMinSectors, true, -8},
        {kLargeCardMinSectors + 1, true, 0},
        {16, true, -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectors << " sectors, large card required " << c.requireLarge);
        const std::string path = m_dir.File("size" + std::to_string(c.sectors) + ".img");
        // An empty file is created and then resized to c.sectors * kSectorSize, so its sector
        // count is exact.
        std::ofstream(path).close();
        ASSERT_TRUE(test::ResizeImage(path, c.sectors * kSectorSize));
        const int number = DriveList::Instance().AddImage(path);
        int physical = -1, partition = -1;
        int64_t total = -1;
        EXPECT_EQ(LookupDrive(path, c.requireLarge, &physical, &partition, &total), c.result);
        // The drive number, partition 0 and sector count are filled in even when the large-card
        // rule fails with -8.
        EXPECT_EQ(physical, number);
        EXPECT_EQ(partition, 0);
        EXPECT_EQ(total, c.sectors);
    }
    int physical = -1, partition = -1;
    int64_t total = -1;
    // A path that is not on the list returns -1.
    EXPECT_EQ(LookupDrive(m_dir.File("unknown.img"), false, &physical, &partition, &total), -1);
}

TEST_F(RawDeviceTest, LookupDriveWritesItsNumbersToTheTraceNotToStandardOutput) {
    TraceCapture traces;
    int physical = -1, partition = -1;
    int64_t total = -1;
    testing::internal::CaptureStdout();
    // With the trailing true argument, LookupDrive reports the drive number and partition as a
    // trace line, "number 0", and prints nothing to stdout.
    const int result = LookupDrive(m_image, false, &physical, &partition, &total, true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(traces.Texts(), std::vector<std::string>{std::to_string(m_number) + " 0\n"});
}

TEST(DiskFileIO, ReadsWholeItemsOnlyAndReportsWithoutAFile) {
    test::TempDir dir;
    const std::string path = dir.File("file.bin");
    DiskFileIO file;
    uint8_t buffer[100];
    // Without an open file, Read and Write move nothing, Seek and Tell give -1, and Close still
    // succeeds.
    EXPECT_EQ(file.Read(buffer, 10), 0u);
    EXPECT_EQ(file.Write(buffer, 10), 0);
    EXPECT_EQ(file.Seek(0, 0), -1);
    EXPECT_EQ(file.Tell(0), -1);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.Open(dir.File("missing"), "rb"), nullptr);
    EXPECT_FALSE(file.IsOpen());

    ASSERT_NE(file.Open(path, "w+b"), nullptr);
    std::vector<uint8_t> data(160);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(file.Write(data.data(), 0), 0);
    // Writing zero bytes returns 0 and writing 160 returns 160; the file size on disk is already
    // 160 before any close.
    EXPECT_EQ(file.Write(data.data(), 160), 160);
    EXPECT_EQ(std::filesystem::file_size(path), 160u) << "a write is flushed at once";

    // Seek returns the new position. Tell takes a whence value and gives the position that whence
    // points to, without moving.
    EXPECT_EQ(file.Seek(100, 0), 100);
    EXPECT_EQ(file.Tell(2), 160) << "whence 2 gives the size";
    EXPECT_EQ(file.Tell(0), 100) << "and leaves the position where it was";
    // Reads are all-or-nothing: asking for 100 bytes with 60 left returns 0 rather than a short
    // count.
    EXPECT_EQ(file.Read(buffer, 100), 0u) << "only 60 bytes are left";
    // 60 bytes before the end of the 160-byte file is offset 100, whose byte value is 100 because
    // the data counts up from 0.
    EXPECT_EQ(file.Seek(-60, 2), 100);
    EXPECT_EQ(file.Read(buffer, 60), 60u);
    EXPECT_EQ(buffer[0], 100);
    // After the 60-byte read the position is 160; 20 back from there is 140. A negative absolute
    // offset then fails with -1.
    EXPECT_EQ(file.Seek(-20, 1), 140);
    EXPECT_EQ(file.Seek(-1, 0), -1);

    // Opening again closes the first file; a read-only stream refuses writes.
    const std::string other = dir.File("other.bin");
    std::ofstream(other, std::ios::binary) << "xyz";
    // A second Open on the same object closes the first file and replaces it.
    ASSERT_NE(file.Open(other, "rb"), nullptr);
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_EQ(buffer[0], 'x');
    // A stream opened "rb" refuses writes with -1.
    EXPECT_EQ(file.Write(buffer, 3), -1);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_FALSE(file.IsOpen());
}

}  // namespace
}  // namespace qrn

namespace qrn {
namespace {

// Reading opens take regular files only: a FIFO, a directory or a character device is refused
// by the open. The test keeps the FIFO open for writing itself, so that an open which let it
// through would not wait: it would fail the test, not hang it.
TEST(DiskFileIO, OnlyRegularFilesAreOpenedForReading) {
    test::TempDir dir;
    const std::string fifo = dir.File("pipe.avi");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Holding the FIFO open read-write and non-blocking gives it a writer, so a read open that
    // were let through would return at once instead of waiting.
    const int writeEnd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writeEnd, 0);
    const std::string regular = dir.File("file.avi");
    std::ofstream(regular) << "RIFF";
    const struct {
        std::string path;
        bool opens;
    } cases[] = {{fifo, false}, {dir.Path(), false}, {"/dev/null", false}, {regular, true}};
    for (const auto& c : cases) {
        for (const char* mode : {"rb", "r+b"}) {
            SCOPED_TRACE(c.path + " " + mode);
            DiskFileIO file;
            EXPECT_EQ(file.Open(c.path, mode) != nullptr, c.opens);
            EXPECT_EQ(file.IsOpen(), c.opens);
            char head[4] = {};
            if (c.opens) {
                // The regular file holds "RIFF", so an open that succeeds must read exactly those
                // four bytes.
                EXPECT_EQ(file.Read(head, 4), 4u);
            }
        }
    }
    ::close(writeEnd);
}

TEST(DiskFileIO, AWriteToAFullDiskFails) {
    // /dev/full accepts the buffered write and refuses it when it is flushed.
    DiskFileIO file;
    ASSERT_NE(file.Open("/dev/full", "wb"), nullptr);
    const uint8_t bytes[16] = {};
    // Because each write is flushed at once, the failing flush surfaces as -1 from Write itself.
    EXPECT_EQ(file.Write(bytes, sizeof bytes), -1);
}

}  // namespace
}  // namespace qrn
