/*
 * Checks QDiskFileIO as a card file bound to an extent (base and size) of a raw device, using an
 * image registered in the drive list whose bytes follow a known pattern. Each test opens the
 * device by its drive number, attaches an extent, then seeks and reads or writes. Device-read
 * counts show when a read is served from the single cached sector, when it goes to the device, and
 * when a failed read leaves the position and cache unchanged. Reads, writes and seeks are checked
 * against the file's size and base, and an Open without a disk system behind it is refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StorageTestSupport.h"
#include "TestSupport.h"
#include "base/Trace.h"
#include "platform/DriveList.h"
#include "storage/QDiskFileIO.h"

namespace qrn {
namespace {

// Size of the pattern image in sectors of kSectorSize bytes; with the 512 that the tests' own sums
// use, that is 4096 bytes.
constexpr int kImageSectors = 8;

// A card file bound to an extent of a pattern image, read the way the AVI reader reads.
class CardFileTest : public testing::Test {
protected:
    // Each test gets a fresh pattern image, registered in the drive list; the number it returns is
    // the one OpenDevice takes, and a negative number ends the test at once.
    void SetUp() override {
        m_image = m_dir.File("pattern.img");
        ASSERT_TRUE(test::WritePatternImage(m_image, kImageSectors));
        m_number = platform::DriveList::Instance().AddImage(m_image);
        ASSERT_GE(m_number, 0);
    }

    // Reads `length` bytes at `position` and checks them against the pattern; returns how
    // many device reads it cost.
    uint64_t ReadAndCheck(QDiskFileIO& file, int32_t position, uint32_t length) {
        // Origin 0 is an absolute seek, so `position` is an offset from the file's base, not from
        // the device start.
        file.Seek(position, 0);
        const uint64_t before = file.DeviceReadCount();
        // One guard byte past the asked length starts as 0xEE, so a read that writes even one byte
        // too many shows up in the check below.
        std::vector<uint8_t> buffer(length + 1, 0xEE);
        EXPECT_EQ(file.Read(buffer.data(), length), length);
        EXPECT_EQ(file.Position(), position + static_cast<int64_t>(length));
        for (uint32_t i = 0; i < length; ++i) {
            // The pattern is indexed by device address, Base() + position + i, so a file attached
            // at a nonzero base is still checked against the right bytes; only the first wrong
            // byte is reported.
            if (buffer[i] != test::PatternByte(file.Base() + position + i)) {
                ADD_FAILURE() << "byte " << i << " of the read at " << position;
                break;
            }
        }
        EXPECT_EQ(buffer[length], 0xEE) << "written past the asked length";
        // The cost is the growth of the device-read counter over this one read, so it does not
        // matter what earlier steps did to the counter.
        return file.DeviceReadCount() - before;
    }

    test::TempDir m_dir;
    std::string m_image;
    // Stays -1 until SetUp registers the image.
    int m_number = -1;
};

// With 512-byte sectors, 510+10 and 505+10 both cross 512, 512+1024 covers sectors 1 and 2
// exactly, 300+1100 touches sectors 0 to 2, and 1030 and 1100 both lie in sector 2 (1024 to 1535).
TEST_F(CardFileTest, ReadsCostOneDeviceReadUnlessTheCachedSectorHoldsThem) {
    struct Step {
        int32_t position;
        uint32_t length;
        uint64_t deviceReads;
        const char* what;
    };
    // One sequence on one object: the cache state carries from step to step.
    const Step steps[] = {
        {510, 10, 1, "spans two sectors: a temporary buffer, the cache is not filled"},
        {100, 16, 1, "inside sector 0: fills the cache"},
        {200, 16, 0, "same sector: from the cache"},
        {500, 12, 0, "ends exactly at the end of the cached sector"},
        {505, 10, 1, "runs past the cached sector"},
        {300, 16, 0, "the two-sector read left the cache alone"},
        {512, 1024, 1, "aligned whole sectors go straight to the caller"},
        {0, 16, 0, "and leave the cache alone too"},
        {300, 1100, 1, "three sectors, unaligned"},
        {1030, 4, 1, "a new sector replaces the cached one"},
        {1100, 20, 0, "from the new cache"},
        {10, 4, 1, "the old sector is gone from the cache"},
    };
    QDiskFileIO file;
    ASSERT_TRUE(file.OpenDevice(m_number, RawDevice::kGenericRead));
    // The file covers the whole image, bytes 0 to 4095, so file positions equal device addresses
    // here.
    file.AttachFile(0, kImageSectors * kSectorSize);
    for (const Step& step : steps)
        EXPECT_EQ(ReadAndCheck(file, step.position, step.length), step.deviceReads) << step.what;
}

TEST_F(CardFileTest, AFileStartingInsideASectorReadsFromItsBase) {
    QDiskFileIO file;
    ASSERT_TRUE(file.OpenDevice(m_number, RawDevice::kGenericRead));
    // Base 700 lies inside sector 1 (512 to 1023), so position 0 reads device address 700 and
    // caches sector 1.
    file.AttachFile(700, 2000);
    EXPECT_EQ(ReadAndCheck(file, 0, 16), 1u);
    EXPECT_EQ(ReadAndCheck(file, 16, 300), 0u) << "700 + 316 is still inside the cached sector";
    EXPECT_EQ(ReadAndCheck(file, 16, 320), 1u) << "700 + 336 passes the sector end at 1024";
    // Device bytes 1036 to 1547 span sectors 2 and 3 and still take a single device read.
    EXPECT_EQ(ReadAndCheck(file, 336, 512), 1u);
    EXPECT_EQ(ReadAndCheck(file, 0, 0), 0u) << "nothing to read";
}

TEST_F(CardFileTest, SeekTakesEveryOriginButTheEndAsAbsolute) {
    QDiskFileIO file;
    ASSERT_TRUE(file.OpenDevice(m_number, RawDevice::kGenericRead));
    file.AttachFile(512, 3000);
    EXPECT_EQ(file.Seek(300, 0), 300);
    EXPECT_EQ(file.Seek(100, 1), 100);
    EXPECT_EQ(file.Tell(0), 100) << "a relative seek is taken as absolute";
    EXPECT_EQ(file.Seek(0, 2), 3000) << "the end gives the size";
    EXPECT_EQ(file.Tell(1), 100) << "and does not move";
    EXPECT_EQ(file.Tell(2), 3000);
    uint8_t zero = 0;
    EXPECT_EQ(file.Read(&zero, 0), 0u);
    EXPECT_EQ(file.Tell(0), 100);
}

TEST_F(CardFileTest, AFailedReadReturnsZeroKeepsThePositionAndCachesNothing) {
    QDiskFileIO file;
    ASSERT_TRUE(file.OpenDevice(m_number, RawDevice::kGenericRead));
    // The file is two sectors longer than the image, so reads past 4096 are inside the file but
    // fail on the device.
    file.AttachFile(0, (kImageSectors + 2) * kSectorSize);
    const int32_t beyond = kImageSectors * kSectorSize;  // the image ends here, the file does not

    uint8_t buffer[600];
    // Starting 8 bytes into sector 8, length 16 stays in that sector, while 512 and 600 both run
    // into sector 9.
    for (uint32_t length : {16u, 512u, 600u}) {
        TraceCapture traces;
        file.Seek(beyond + 8, 0);
        EXPECT_EQ(file.Read(buffer, length), 0u) << length;
        EXPECT_EQ(file.Position(), beyond + 8);
        // Each failed read leaves exactly one trace.
        EXPECT_EQ(traces.Count("QDiskFileIO::ReadDevice - ReadFile GetLastError= 5\n"), 1u);
    }

    // The sector appears: its bytes are read from the device, not from a cache filled by the
    // failed read.
    ASSERT_TRUE(test::WritePatternImage(m_image, kImageSectors + 1));
    // The image now has sector 8, and the read at 4104 costs one device read and matches the
    // pattern.
    EXPECT_EQ(ReadAndCheck(file, beyond + 8, 16), 1u);
}

TEST_F(CardFileTest, ReadsBeforeTheDeviceStartFail) {
    QDiskFileIO file;
    ASSERT_TRUE(file.OpenDevice(m_number, RawDevice::kGenericRead));
    file.AttachFile(0, 4096);
    EXPECT_EQ(ReadAndCheck(file, 0, 16), 1u);  // sector 0 in the cache
    for (uint32_t length : {4u, 10u, 600u}) {
        uint8_t buffer[600];
        // With base 0, position -5 is device address -5: length 4 lies wholly before the device,
        // 10 runs into the cached sector 0 and 600 runs past it, yet every read fails.
        file.Seek(-5, 0);
        EXPECT_EQ(file.Read(buffer, length), 0u) << "a read at a negative device address, length " << length;
        EXPECT_EQ(file.Position(), -5);
    }
}

TEST_F(CardFileTest, WritesStayInsideTheFileAndRefreshTheCache) {
    QDiskFileIO file;
    ASSERT_TRUE(file.OpenDevice(m_number, RawDevice::kReadWrite));
    // Base 1024 is the start of sector 2; the file covers device bytes 1024 to 1623.
    file.AttachFile(1024, 600);
    EXPECT_EQ(ReadAndCheck(file, 0, 16), 1u);  // caches sector 2

    const uint8_t data[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    const std::vector<uint8_t> tail = test::ReadImage(m_image, 1024 + 595, 10);
    // 595 + 10 = 605 passes the size of 600.
    file.Seek(595, 0);
    EXPECT_EQ(file.Write(data, 10), -1) << "would pass the end of the file";
    EXPECT_EQ(test::ReadImage(m_image, 1024 + 595, 10), tail) << "a refused write writes nothing";
    // 590 + 10 = 600 ends exactly at the file's end, which is allowed.
    file.Seek(590, 0);
    EXPECT_EQ(file.Write(data, 10), 10);
    EXPECT_EQ(file.Position(), 600);
    EXPECT_EQ(test::ReadImage(m_image, 1024 + 590, 10), std::vector<uint8_t>(data, data + 10));

    // Position 4 is device byte 1028, inside the sector 2 that the first read cached.
    file.Seek(4, 0);
    EXPECT_EQ(file.Write(data, 4), 4);
    file.Seek(0, 0);
    uint8_t back[8];
    ASSERT_EQ(file.Read(back, 8), 8u);
    EXPECT_EQ(std::vector<uint8_t>(back + 4, back + 8), std::vector<uint8_t>(data, data + 4))
        << "a read after a write must not come from a stale cache";
    // Byte 0 was never written, so it must still hold the pattern byte of device address 1024.
    EXPECT_EQ(back[0], test::PatternByte(1024));

    // Never opened: no device, so any write is refused with -1.
    QDiskFileIO closed;
    closed.AttachFile(0, 100);
    EXPECT_EQ(closed.Write(data, 4), -1);
}

TEST_F(CardFileTest, ModesOtherThanReadAndWriteAndFilesWithoutAVolumeDoNotOpen) {
    QDiskFileIO file;
    // Without a QDiskSystem there is no volume to look names up in, so even "r" and "w" are
    // refused; the other modes are refused in any case.
    for (const char* mode : {"a", "", "x", "r", "w"}) {
        EXPECT_EQ(file.Open("PICT0001", mode), nullptr) << mode;
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(file.DeviceReadCount(), 0u);
    // A failed Open costs no device reads, and Close on a file that never opened returns 0.
    EXPECT_EQ(file.Close(), 0);
}

}  // namespace
}  // namespace qrn
