// Firmware checksums and upload, and the speed test, on card images: what lands in the slot,
// what is refused before anything is written, and a card left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "CardContent.h"
#include "SettingsAddress.h"
#include "TestSupport.h"
#include "base/LittleEndian.h"
#include "base/StringTable.h"
#include "maintenance/CDiskSystem.h"

namespace qrn {
namespace {

using test::ContentHash;
using test::ScopedTimeZone;
using test::SettingsAddress;
using test::TempDir;

constexpr int64_t kSector = 512;
constexpr int64_t kSlot1 = 0x7800000, kSlot2 = 0x7D00000, kRecordingStart = 0x8000000;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

// A firmware file whose word at 0xFFC is its partial checksum (unless `validChecksum` is
// false); `selector` is the word at 0xA81F8 when the file is long enough to hold it.
std::string FirmwareFile(const TempDir& dir, const std::string& name, std::size_t length, uint32_t selector,
                         bool validChecksum = true) {
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 4096 + 1);
    if (length >= 0xA81FC) PutLE32(bytes.data() + 0xA81F8, selector);
    const std::string path = dir.File(name);
    WriteFile(path, bytes);
    const uint32_t partial = CDiskSystem::FirmwareChecksum(path, 1);
    PutLE32(bytes.data() + 0xFFC, validChecksum ? partial : partial + 1);
    WriteFile(path, bytes);
    return path;
}

// The toolbox's flow: both checksums, the file padded to whole sectors, the upload.
int Upload(const std::string& card, const std::string& file, int slotOverride) {
    const uint32_t partial = CDiskSystem::FirmwareChecksum(file, 1);
    std::vector<uint8_t> image;
    if (partial == 0 || !CDiskSystem::ReadFirmwareImage(file, &image)) return 1;
    CDiskSystem disk;
    return disk.UploadFirmware(card, image, static_cast<uint32_t>(image.size()),
                               CDiskSystem::FirmwareChecksum(file, 0), partial, slotOverride);
}

TEST(FirmwareChecksumTest, SumsOfWordsAndTheLengthRule) {
    TempDir dir;
    const auto file = [&dir](std::size_t length, uint8_t fill) {
        const std::string path = dir.File("fw" + std::to_string(length) + ".bin");
        WriteFile(path, std::vector<uint8_t>(length, fill));
        return path;
    };
    // An odd length counts its last byte as the low half of a word.
    const std::string odd = file(0xA0001, 0x01);
    EXPECT_EQ(CDiskSystem::FirmwareChecksum(odd, 0), 0x50000u * 0x0101u + 0x0001u);
    EXPECT_EQ(CDiskSystem::FirmwareChecksum(odd, 1), 0x4F800u * 0x0101u);
    // The sum wraps at 32 bits: 0x3FFF00 words of 0xFFFF.
    const std::string longest = file(0x7FFE00, 0xFF);
    EXPECT_EQ(CDiskSystem::FirmwareChecksum(longest, 0), static_cast<uint32_t>(0x3FFF00ull * 0xFFFF));
    for (std::size_t length :
         {std::size_t{0}, std::size_t{0x9FFFF}, std::size_t{0x7FFE01}, std::size_t{0x800000}}) {
        const std::string path = file(length, 0x01);
        EXPECT_EQ(CDiskSystem::FirmwareChecksum(path, 0), 0u) << length;
        EXPECT_EQ(CDiskSystem::FirmwareChecksum(path, 1), 0u) << length;
        std::vector<uint8_t> image;
        EXPECT_FALSE(CDiskSystem::ReadFirmwareImage(path, &image)) << length;
    }
    EXPECT_EQ(CDiskSystem::FirmwareChecksum(dir.File("missing.bin"), 0), 0u);
}

class FirmwareCard : public ::testing::Test {
protected:
    void SetUp() override {
        m_card = test::MakeCard(m_dir, "card.img");
        ASSERT_FALSE(m_card.empty());
        m_settings = SettingsAddress(m_card);
    }
    TempDir m_dir;
    std::string m_card;
    int64_t m_settings = 0;
};

// The header holds the full checksum and the written length, the image follows in 102400-byte
// blocks, one more than it fills, zero-padded; nothing but the slot and the time zone changes.
TEST_F(FirmwareCard, ImageLandsInTheSlotItsWordOrTheOverrideChooses) {
    ScopedTimeZone zone("<+07>-7");
    const struct {
        std::size_t length;
        uint32_t selector;
        int slotOverride;
        int64_t target;
        int64_t blocks;
    } cases[] = {
        {0xA0000, 0, 0, kSlot2, 7},  // too short to hold the word: slot 2
        {716800, 1, 0, kSlot1, 8},   // 7 whole blocks: the 8th is all zero
        {716800, 0, 0, kSlot2, 8},
        {716901, 0x100, 125, kSlot2, 8},  // padded to 717312 bytes; "Upload to 125M"
        {700000, 0, 120, kSlot1, 7},
        {8293888, 1, 0, kSlot1, 81},  // the largest in slot 1 runs on into slot 2's area
        {3071488, 0, 0, kSlot2, 30},  // the largest that ends before the recording partition
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes, override " << c.slotOverride);
        const std::string file = FirmwareFile(m_dir, "fw.bin", c.length, c.selector);
        const uint32_t full = CDiskSystem::FirmwareChecksum(file, 0);
        const int64_t padded = (static_cast<int64_t>(c.length) + 511) / 512 * 512;
        const int64_t end = c.target + kSector + c.blocks * 102400;
        ASSERT_LE(end, kRecordingStart);
        const uint64_t outside = ContentHash(m_card, {{c.target, end - c.target}, {m_settings, kSector}});

        ASSERT_EQ(Upload(m_card, file, c.slotOverride), 0);
        const std::vector<uint8_t> header = test::ReadFileBytes(m_card, c.target, kSector);
        EXPECT_EQ(GetLE32(header.data()), full);
        EXPECT_EQ(GetLE32(header.data() + 4), static_cast<uint32_t>(padded));
        EXPECT_TRUE(std::all_of(header.begin() + 8, header.end(), [](uint8_t b) { return b == 0; }));
        std::vector<uint8_t> expected = test::ReadFileBytes(file, 0, c.length);
        expected.resize(static_cast<std::size_t>(c.blocks * 102400), 0);
        EXPECT_TRUE(test::ReadFileBytes(m_card, c.target + kSector, expected.size()) == expected)
            << "slot content";
        EXPECT_EQ(ContentHash(m_card, {{c.target, end - c.target}, {m_settings, kSector}}), outside)
            << "written outside the slot";
        const std::vector<uint8_t> sector = test::ReadFileBytes(m_card, m_settings, kSector);
        EXPECT_EQ(sector[0x28], 0x55);
        EXPECT_EQ(sector[0x29], 7);
    }
}

TEST_F(FirmwareCard, RefusedImagesWriteNothing) {
    const std::string badChecksum = FirmwareFile(m_dir, "bad.bin", 716800, 0, false);
    std::vector<uint8_t> bootLoader = test::ReadFileBytes(badChecksum, 0, 716800);
    std::copy_n("YQBOOT", 6, bootLoader.begin());
    const std::string bootFile = m_dir.File("boot.bin");
    WriteFile(bootFile, bootLoader);
    const struct {
        std::string file;
        int slotOverride;
        int result;
    } cases[] = {
        {badChecksum, 0, -5},
        {FirmwareFile(m_dir, "tooLong2.bin", 3071489, 0), 0, -5},  // would reach the recording partition
        {FirmwareFile(m_dir, "tooLong1.bin", 8293889, 1), 0, -5},
        {FirmwareFile(m_dir, "longest.bin", 0x7FFE00, 0), 125, -5},
        {FirmwareFile(m_dir, "elsewhere.bin", 716800, 0), 64, -5},  // no slot there
        {FirmwareFile(m_dir, "short.bin", 0x9FFFF, 0), 0, 1},       // the checksum refuses it already
    };
    const uint64_t before = ContentHash(m_card);
    for (const auto& c : cases) {
        EXPECT_EQ(Upload(m_card, c.file, c.slotOverride), c.result) << c.file;
        EXPECT_EQ(ContentHash(m_card), before) << c.file;
    }
    // A boot loader needs no stored checksum.
    EXPECT_EQ(Upload(m_card, bootFile, 0), 0);
    EXPECT_EQ(test::ReadFileBytes(m_card, kSlot2 + kSector, 6),
              std::vector<uint8_t>(bootLoader.begin(), bootLoader.begin() + 6));
}

TEST(FirmwareUploadTest, CardsThatAreNotTheRecordersAreRefused) {
    TempDir dir;
    recsim::CardImageSpec otherLabel;
    otherLabel.firstLabel = "NO NAME    ";
    recsim::CardImageSpec blank;
    blank.unformatted = true;
    recsim::CardImageSpec small;
    small.sectors = 0x400000;
    small.unformatted = true;
    const struct {
        const char* name;
        recsim::CardImageSpec spec;
        int result;
    } cases[] = {{"label.img", otherLabel, -7}, {"blank.img", blank, -7}, {"small.img", small, -1}};
    const std::string file = FirmwareFile(dir, "fw.bin", 716800, 0);
    for (const auto& c : cases) {
        const std::string card = test::MakeCard(dir, c.name, c.spec);
        ASSERT_FALSE(card.empty());
        const uint64_t before = ContentHash(card);
        EXPECT_EQ(Upload(card, file, 0), c.result) << c.name;
        EXPECT_EQ(ContentHash(card), before) << c.name;
    }
}

// The test reads and writes back 125 MiB before the card's end; a clock the test sets gives
// the speeds, a clock that does not move gives no division by zero.
TEST(SpeedTestTest, LeavesTheCardAsItWasAndComputesBothSpeeds) {
    TempDir dir;
    recsim::CardImageSpec spec;
    spec.recordings = 1;
    const std::string card = test::MakeCard(dir, "card.img", spec);
    ASSERT_FALSE(card.empty());
    // Content where the test writes: 128 MiB before the end, and in sector 0.
    const int64_t start = (recsim::kDefaultCardSectors - 0x40000) * kSector;
    std::vector<uint8_t> marks(1 << 20);
    for (std::size_t i = 0; i < marks.size(); ++i) marks[i] = static_cast<uint8_t>(i * 13 + 5);
    {
        std::fstream out(card, std::ios::binary | std::ios::in | std::ios::out);
        for (int64_t at : {start, start + 0x7C00000}) {
            out.seekp(at);
            out.write(reinterpret_cast<const char*>(marks.data()),
                      static_cast<std::streamsize>(marks.size()));
        }
    }
    const uint64_t before = ContentHash(card);

    const struct {
        std::vector<int64_t> ticks;  // read start, read end, write start, write end
        int read, write;
    } cases[] = {
        {{1000, 1160, 2000, 3000}, 4000, 131072},
        {{5, 5, 5, 5}, 640000, 0x7D00000},
    };
    for (const auto& c : cases) {
        CDiskSystem disk;
        std::size_t next = 0;
        disk.SetTickSource([&] { return c.ticks[std::min(next++, c.ticks.size() - 1)]; });
        std::vector<int> progress;
        SpeedTestResult result;
        ASSERT_EQ(disk.SpeedTest(
                      card, [&progress](int percent) { progress.push_back(percent); }, &result),
                  0);
        EXPECT_EQ(result.readSpeed, c.read);
        EXPECT_EQ(result.writeSpeed, c.write);
        ASSERT_EQ(progress.size(), 2000u);
        EXPECT_EQ(progress.front(), 1);
        EXPECT_EQ(progress.back(), 100);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(ContentHash(card), before) << "the speed test changed the card";
    }
    EXPECT_EQ(CDiskSystem::SpeedTestText({4000, 131072}, StringTable::kEnglish),
              "Read speed :4000 kB/sec  Write speed :131072 kB/sec");
}

}  // namespace
}  // namespace qrn
