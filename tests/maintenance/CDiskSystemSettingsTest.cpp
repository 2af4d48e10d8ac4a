// The recorder settings, the time zone and the card password on card images: the bytes of
// the settings sector, and nothing written anywhere else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CardContent.h"
#include "SettingsAddress.h"
#include "TestSupport.h"
#include "maintenance/CDiskSystem.h"
#include "maintenance/FirstPartitionTemplate.h"
#include "platform/BlockDevice.h"

namespace qrn {
namespace {

using test::ContentHash;
using test::SettingsAddress;
using test::TempDir;

// One sector; the settings live in a single sector of the card image.
constexpr int64_t kSector = 512;

// Opening with both in and out overwrites bytes in place; out alone would truncate the card image.
void WriteBytes(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

// st_blocks is counted in 512-byte units, so this gives the space actually allocated. A write of
// zeros into a hole of a sparse image changes it even though the content hash stays the same.
int64_t AllocatedBytes(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return static_cast<int64_t>(st.st_blocks) * 512;
}

// The card stores the digest as its 32 hex characters, not as raw bytes, so the expected value is
// the first 32 characters of the text.
std::vector<uint8_t> Digest(const char* hex) {
    return std::vector<uint8_t>(hex, hex + 32);
}

// A recorder card whose settings sector holds a pattern in every byte, so that a kept byte
// shows.
class SettingsCard : public ::testing::Test {
protected:
    void SetUp() override {
        m_card = test::MakeCard(m_dir, "card.img");
        ASSERT_FALSE(m_card.empty());
        m_settings = SettingsAddress(m_card);
        // Every byte lies in 0x80..0xBC, outside the zeros, small setting values and 0x55 marker
        // that the settings write, so any byte that is written shows as changed.
        for (std::size_t i = 0; i < m_pattern.size(); ++i) m_pattern[i] = static_cast<uint8_t>(0x80 + i % 61);
        WriteBytes(m_card, m_settings, m_pattern);
        // The hash of everything except the settings sector; ExpectNothingElseWritten compares
        // against it.
        m_outside = ContentHash(m_card, {{m_settings, kSector}});
    }
    std::vector<uint8_t> Sector() const { return test::ReadFileBytes(m_card, m_settings, kSector); }
    void ExpectNothingElseWritten() const {
        EXPECT_EQ(ContentHash(m_card, {{m_settings, kSector}}), m_outside)
            << "written outside the settings sector";
    }

    TempDir m_dir;
    std::string m_card;
    int64_t m_settings = 0;
    std::vector<uint8_t> m_pattern = std::vector<uint8_t>(kSector);
    uint64_t m_outside = 0;
};

TEST_F(SettingsCard, DeviceSettingsWriteTheirBytesAndKeepTheRest) {
    const struct {
        int resolution, frameRate, tvOut, microphone, x, y, z;
        uint8_t tv, res, fps, micOff;
    } cases[] = {
        {0, 0, 0, 0, 1, 10, 20, 0, 1, 1, 0},  // 720P, 30, NTSC, microphone on
        {1, 1, 1, 1, 20, 1, 7, 1, 0, 0, 1},   // VGA, 15, PAL, microphone off
    };
    for (const auto& c : cases) {
        CDiskSystem disk;
        ASSERT_EQ(
            disk.SetDeviceSettings(m_card, c.resolution, c.frameRate, c.tvOut, c.microphone, c.x, c.y, c.z),
            0);
        std::vector<uint8_t> expected = m_pattern;
        // Bytes 0x20..0x26 come back zeroed, and 0x30 gets the 0x55 marker.
        std::fill(expected.begin() + 0x20, expected.begin() + 0x27, 0);
        expected[0x27] = c.tv;
        expected[0x2A] = c.res;
        expected[0x2B] = c.fps;
        expected[0x2C] = c.micOff;
        expected[0x2D] = static_cast<uint8_t>(c.x);
        expected[0x2E] = static_cast<uint8_t>(c.y);
        expected[0x2F] = static_cast<uint8_t>(c.z);
        expected[0x30] = 0x55;
        // Bytes 0x28 and 0x29 hold the time zone and must keep their pattern values.
        expected[0x28] = m_pattern[0x28];
        expected[0x29] = m_pattern[0x29];
        EXPECT_EQ(Sector(), expected);
    }
    // A sensitivity off the sliders' range is refused before the card is touched.
    CDiskSystem disk;
    const std::vector<uint8_t> before = Sector();
    // Values 0 and 21 are refused while 1 and 20 are accepted in the cases above; both calls leave
    // the sector untouched.
    EXPECT_EQ(disk.SetDeviceSettings(m_card, 0, 0, 0, 0, 0, 5, 5), -1);
    EXPECT_EQ(disk.SetDeviceSettings(m_card, 0, 0, 0, 0, 5, 21, 5), -1);
    EXPECT_EQ(Sector(), before);
    ExpectNothingElseWritten();
}

TEST_F(SettingsCard, TimeZoneIsWrittenOnlyWhenItChanges) {
    for (int hours : {-12, 8, 12}) {
        CDiskSystem disk;
        ASSERT_EQ(disk.SetTimeZone(m_card, static_cast<int8_t>(hours)), 0);
        std::vector<uint8_t> expected = m_pattern;
        // 0x28 gets the 0x55 marker, and 0x29 gets the hours as a signed byte, so -12 is stored as
        // 0xF4.
        expected[0x28] = 0x55;
        expected[0x29] = static_cast<uint8_t>(static_cast<int8_t>(hours));
        EXPECT_EQ(Sector(), expected) << hours;
        EXPECT_EQ(disk.DeviceBytesWritten(), static_cast<uint64_t>(kSector)) << hours;

        // A second object writing the same hours must find them already stored and write zero
        // bytes.
        CDiskSystem again;
        EXPECT_EQ(again.SetTimeZone(m_card, static_cast<int8_t>(hours)), 0);
        EXPECT_EQ(again.DeviceBytesWritten(), 0u) << "the same hours were written again";
    }
    ExpectNothingElseWritten();
}

TEST_F(SettingsCard, PasswordSetCheckedChangedAndCleared) {
    const std::vector<uint8_t> md5Of1234 = Digest("81dc9bdb52d04dc20036dbd8313ed055");
    const std::vector<uint8_t> md5OfSecret = Digest("5eb65d433a752f20d1da4eb86c784c8a");
    // Without a password every password opens the card.
    std::fill(m_pattern.begin(), m_pattern.begin() + 32, 0);
    WriteBytes(m_card, m_settings, m_pattern);
    CDiskSystem disk;
    EXPECT_EQ(disk.CheckPassword(m_card, "whatever"), 0);
    EXPECT_EQ(disk.CheckPassword(m_card, ""), 0);
    // Returns -3 when the old password does not match; on a card without a password only ""
    // matches.
    EXPECT_EQ(disk.ChangePassword(m_card, "1234", "x"), -3)
        << "a card without a password takes an empty old one";

    // Setting a password writes its digest text into bytes 0..31 and leaves the rest of the sector
    // as it was.
    ASSERT_EQ(disk.ChangePassword(m_card, "", "1234"), 0);
    std::vector<uint8_t> sector = Sector();
    EXPECT_EQ(std::vector<uint8_t>(sector.begin(), sector.begin() + 32), md5Of1234);
    EXPECT_TRUE(std::equal(sector.begin() + 32, sector.end(), m_pattern.begin() + 32))
        << "other settings changed";

    const struct {
        const char* password;
        int result;
    } checks[] = {{"1234", 0}, {"", -4}, {"12", -4}, {"12345", -4}, {"81dc9bdb52d04dc20036dbd8313ed055", -4}};
    for (const auto& c : checks) EXPECT_EQ(disk.CheckPassword(m_card, c.password), c.result) << c.password;

    // Once a password is set, an empty old password gives -2 and a wrong one gives -3. Neither
    // call writes.
    EXPECT_EQ(disk.ChangePassword(m_card, "", "secret"), -2);
    EXPECT_EQ(disk.ChangePassword(m_card, "4321", "secret"), -3);
    sector = Sector();
    EXPECT_EQ(std::vector<uint8_t>(sector.begin(), sector.begin() + 32), md5Of1234)
        << "a refused change wrote";

    ASSERT_EQ(disk.ChangePassword(m_card, "1234", "secret"), 0);
    sector = Sector();
    EXPECT_EQ(std::vector<uint8_t>(sector.begin(), sector.begin() + 32), md5OfSecret);
    // Changing to "" writes 32 zero bytes, which is the no-password state, so any later check
    // passes.
    ASSERT_EQ(disk.ChangePassword(m_card, "secret", ""), 0);
    sector = Sector();
    EXPECT_TRUE(std::all_of(sector.begin(), sector.begin() + 32, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(disk.CheckPassword(m_card, "anything"), 0);
    ExpectNothingElseWritten();
}

// Older cards hold the first 16 characters of the wide form's digest as UTF-16LE; their
// passwords still open the card and can be changed. The digest of the empty text in that form
// counts as no password.
TEST_F(SettingsCard, PasswordsOfTheOlderWideForm) {
    // Places the first 16 hex characters at even offsets with zero high bytes, the 32-byte
    // UTF-16LE layout of older cards.
    const auto wideForm = [](const char* hex) {
        std::vector<uint8_t> bytes(32, 0);
        for (int i = 0; i < 16; ++i) bytes[2 * i] = static_cast<uint8_t>(hex[i]);
        return bytes;
    };
    std::vector<uint8_t> stored = wideForm("08985faab9f27113eef8adfc2200ac27");  // "1234": MD5 of "1\0" "2\0"
    std::copy(stored.begin(), stored.end(), m_pattern.begin());
    WriteBytes(m_card, m_settings, m_pattern);
    CDiskSystem disk;
    EXPECT_EQ(disk.CheckPassword(m_card, "1234"), 0);
    EXPECT_EQ(disk.CheckPassword(m_card, "1299"), 0) << "the wide form sees only the first two digits";
    EXPECT_EQ(disk.CheckPassword(m_card, "1334"), -4);
    // Changing from the wide form stores the new password in the current 32-character form.
    ASSERT_EQ(disk.ChangePassword(m_card, "1234", "5678"), 0);
    const std::vector<uint8_t> sector = Sector();
    EXPECT_EQ(std::vector<uint8_t>(sector.begin(), sector.begin() + 32),
              Digest("674f3c2c1a8a6f90461e8a66fb5550ba"));

    stored = wideForm("d47674ac2c7e54972b55dccb0338e717");  // the empty password
    std::copy(stored.begin(), stored.end(), m_pattern.begin());
    WriteBytes(m_card, m_settings, m_pattern);
    // With the wide empty digest stored, only "" opens the card, and "" is also accepted as the
    // old password.
    EXPECT_EQ(disk.CheckPassword(m_card, "any"), -4);
    EXPECT_EQ(disk.CheckPassword(m_card, ""), 0);
    EXPECT_EQ(disk.ChangePassword(m_card, "", "1"), 0);
}

// Cards of 2 GiB or less, drives that are not the recorder's and paths off the drive list:
// the documented results, and nothing written.
TEST(CardMaintenanceRefusals, SmallForeignAndUnknownCards) {
    TempDir dir;
    recsim::CardImageSpec small;
    small.sectors = 0x400000;
    small.unformatted = true;
    recsim::CardImageSpec blank;
    blank.unformatted = true;
    const std::string smallCard = test::MakeCard(dir, "small.img", small);
    const std::string blankCard = test::MakeCard(dir, "blank.img", blank);
    ASSERT_FALSE(smallCard.empty() || blankCard.empty());
    const std::string unknown = dir.File("unknown.img");
    {
        // A one-byte file extended with truncate is a sparse image of 0x480000 sectors, 2.25 GiB.
        // That is over the 2 GiB limit, which the small card's 0x400000 sectors exactly reaches,
        // but the path is not on the drive list, so it gets -1.
        std::ofstream(unknown).put('x');
        ::truncate(unknown.c_str(), 0x480000ll * kSector);
    }
    const struct {
        std::string card;
        int check;      // CheckPassword
        bool noLayout;  // what the operations that write report
    } cases[] = {
        {smallCard, -8, false},
        // A blank card has no digest at 0x8002400: the password check lets it through to the
        // card reader, which refuses it.
        {blankCard, 0, true},
        {unknown, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        // Taken before the operations so that any allocation, even of zero bytes, shows
        // afterwards.
        const int64_t allocated = AllocatedBytes(c.card);
        CDiskSystem disk;
        EXPECT_EQ(disk.CheckPassword(c.card, "1234"), c.check);
        EXPECT_EQ(disk.SetDeviceSettings(c.card, 0, 0, 0, 0, 5, 5, 5), -1);
        // True only for the blank card, which passes the size and drive checks and is read, but
        // has no recorder layout.
        EXPECT_EQ(disk.FoundNoRecorderLayout(), c.noLayout);
        EXPECT_EQ(disk.SetTimeZone(c.card, 3), -1);
        EXPECT_EQ(disk.ChangePassword(c.card, "", "1234"), -1);
        uint8_t sector[512];
        EXPECT_EQ(disk.ReadSettingsSector(c.card, sector), -1);
        EXPECT_EQ(disk.SpeedTest(c.card, {}, nullptr), -1);
        EXPECT_EQ(disk.DeviceBytesWritten(), 0u);
        EXPECT_EQ(AllocatedBytes(c.card), allocated);
    }
}

// While another program holds the card's writer lock, every operation that writes the card is
// refused at once with the busy error, and the card keeps every byte.
TEST(CardMaintenanceRefusals, EveryWriterIsRefusedWhileAnotherProgramWritesTheCard) {
    TempDir dir;
    const std::string card = test::MakeCard(dir, "card.img");
    ASSERT_FALSE(card.empty());
    const uint64_t before = ContentHash(card);
    // A second descriptor takes an exclusive non-blocking flock on the image, as another program
    // writing the card would hold it.
    const int other = ::open(card.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    // A firmware image the checks accept: zeros, whose partial checksum is 0.
    const std::vector<uint8_t> firmware(CDiskSystem::kFirmwareMinBytes, 0);
    const std::vector<uint8_t> firstPartition = FirstPartitionTemplate();
    const struct {
        const char* what;
        std::function<bool(CDiskSystem&)> succeeds;
    } writers[] = {
        {"format",
         [&](CDiskSystem& disk) {
             int result = 0;
             // FormatCard reports success as a bool; the other writers return 0 on success.
             return disk.FormatCard(card, firstPartition.data(), firstPartition.size(), {}, &result);
         }},
        {"format removal", [&](CDiskSystem& disk) { return disk.RemoveCardFormat(card, {}); }},
        {"settings",
         [&](CDiskSystem& disk) { return disk.SetDeviceSettings(card, 0, 0, 0, 0, 5, 5, 5) == 0; }},
        {"time zone", [&](CDiskSystem& disk) { return disk.SetTimeZone(card, 7) == 0; }},
        {"password", [&](CDiskSystem& disk) { return disk.ChangePassword(card, "", "1234") == 0; }},
        {"firmware",
         [&](CDiskSystem& disk) {
             return disk.UploadFirmware(card, firmware, static_cast<uint32_t>(firmware.size()), 0, 0, 0) == 0;
         }},
        {"speed test", [&](CDiskSystem& disk) { return disk.SpeedTest(card, {}, nullptr) == 0; }},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.what);
        CDiskSystem disk;
        EXPECT_FALSE(writer.succeeds(disk));
        // The refusal must come from the busy check, not from some other error, and no byte may
        // reach the device.
        EXPECT_TRUE(platform::IsCardBusy(disk.LastError())) << "error " << disk.LastError();
        EXPECT_EQ(disk.DeviceBytesWritten(), 0u);
    }
    EXPECT_EQ(ContentHash(card), before) << "a refused writer changed the card";
    ::close(other);
    // The lock gone, the same operations write again.
    CDiskSystem disk;
    // After close releases the lock, a fresh object writes again, which shows the refusals came
    // from the lock and not from the card.
    EXPECT_EQ(disk.SetTimeZone(card, 7), 0);
}

}  // namespace
}  // namespace qrn
