// Feeds firmware images of edge lengths, checksums and slot choices to the firmware upload on
// a listed recorder card over 2 GiB (a sparse image), with every write of the card kept by the
// target instead of reaching the image, and checks the result against the image and the card:
//  - an image of a length the toolbox would not read, one whose stored partial checksum is not
//    the one given (unless it is a boot loader), an unknown slot, one that would reach the
//    recording partition, and a card without the recorder's label are refused with their
//    documented results, and nothing at all is written;
//  - an accepted image writes exactly its slot's header sector (the whole-file checksum and
//    the length) and its blocks one after another behind it (the image, then zeros), and then
//    at most the settings sector for the time zone; nothing else.
//
// Input: a length choice, how the image's size differs from it, the slot choice and the
// checksum choice (one byte each), then bytes placed at the image's start, around its stored
// checksum (0xFFC), at the slot selector (0xA81F8) and at its end, a quarter of them each.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "CardImageBuilder.h"
#include "FuzzCardImage.h"
#include "FuzzCheck.h"
#include "FuzzLengthFlags.h"
#include "base/LittleEndian.h"
#include "maintenance/CDiskSystem.h"
#include "platform/DriveList.h"
#include "storage/BootRecord.h"
#include "storage/CardLayout.h"

namespace {

using namespace qrn;

void Fail(const char* what) {
    fuzz::Fail("fuzz_firmware_upload", what);
}

constexpr uint32_t kMin = CDiskSystem::kFirmwareMinBytes;
constexpr uint32_t kMax = CDiskSystem::kFirmwareMaxBytes;
constexpr uint32_t kBlock = CDiskSystem::kFirmwareBlockBytes;
constexpr uint32_t kStoredChecksumAt = 0xFFC;
constexpr uint32_t kSelectorAt = 0xA81F8;
constexpr uint32_t kSelectorMinBytes = 688633;
// Lengths at the edges: the shortest and longest accepted, around the slot selector's, the
// longest that fits slot 2 and slot 1, off a sector boundary, outside the accepted range.
constexpr uint32_t kLengths[] = {kMin,
                                 kMin + 512,
                                 0xA8000,
                                 0xA8200,
                                 0xA8400,
                                 kBlock * 29,
                                 kBlock * 30,
                                 kBlock * 79,
                                 kBlock * 80,
                                 kMax,
                                 kMin - 512,
                                 kMax + 512,
                                 kMin + 1,
                                 0xA8200 + 256,
                                 0,
                                 kBlock * 29 + 512,
                                 kBlock * 79 + 512,
                                 0x100000};
constexpr int kSlots[] = {0, 120, 125, 0, 121, -120};

// Every write the upload makes; none reaches the card.
class KeptWrites : public CDiskSystem {
public:
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> writes;

protected:
    bool WriteAtAddress(int64_t address, const void* data, uint32_t count) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        writes.emplace_back(address, std::vector<uint8_t>(bytes, bytes + count));
        return true;
    }
};

struct Card {
    Card() {
        path = fuzz::FuzzCardImage::TempBase() + "/qrn-fuzz-firmware-card-" + std::to_string(::getpid());
        fuzz::ScratchFiles().push_back(path);
        recsim::CardImageSpec spec;
        if (!recsim::BuildCardImage(path, spec).empty()) Fail("cannot lay out a card");
        if (platform::DriveList::Instance().AddImage(path) < 0) Fail("cannot list the card image");
        CDiskSystem disk;
        const int drive = platform::DriveList::Instance().FindByPath(path)->number;
        if (!disk.OpenDevice(drive, RawDevice::kGenericRead)) Fail("cannot open the card");
        const uint32_t dataBytes = disk.BuildFileTable(0, false);
        if (dataBytes == 0) Fail("the card has no recording partition");
        settingsAt = VBR_START_ADDR + dataBytes + kSettingsOffset;
        uint8_t boot[kSectorSize];
        if (!disk.SetDevicePointer64(0, RawDevice::kFromStart) || !disk.ReadDevice(boot, kSectorSize))
            Fail("cannot read the card");
        labelAt = GetLE32(boot + boot::kTotalSectors32) == 0 ? kSectorSize + boot::kLabel16 : boot::kLabel16;
        disk.CloseDevice();
    }
    ~Card() { ::unlink(path.c_str()); }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;
    static Card& TheCard();

    std::string path;
    int64_t settingsAt = 0;
    int64_t labelAt = 0;  // the "YQFS" that makes it a recorder card
};

Card& Card::TheCard() {
    static Card card;
    return card;
}

// Puts a byte of the card image (the label is changed and put back around one upload).
void PutCardByte(int64_t at, uint8_t byte) {
    const int fd = ::open(Card::TheCard().path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::pwrite(fd, &byte, 1, at) != 1) Fail("cannot change the card image");
    ::close(fd);
}

uint32_t PartialSum(const std::vector<uint8_t>& image, uint32_t length) {
    uint32_t sum = 0;
    for (uint32_t at = 0x1000; at + 1 < std::min<uint32_t>(length, 0xA0000); at += 2)
        sum += GetLE16(&image[at]);
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qrn::fuzz::AllowWholeInputs(argc, argv, 4096);
    Card::TheCard();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const Card& card = Card::TheCard();
    const uint32_t length = kLengths[data[0] % std::size(kLengths)];
    // The image is as long as the length says, a sector shorter, or a sector longer.
    const int sizeChoice = data[1] % 3;
    const std::size_t imageSize = sizeChoice == 0   ? length
                                  : sizeChoice == 1 ? (length >= 512 ? length - 512 : 0)
                                                    : length + 512;
    const int slot = kSlots[data[2] % std::size(kSlots)];
    const uint8_t checksums = data[3];

    static std::vector<uint8_t> image;
    image.assign(imageSize, 0);
    const std::size_t quarter = (size - 4) / 4;
    const std::size_t places[] = {0, kStoredChecksumAt - 4, kSelectorAt - 4,
                                  imageSize > quarter ? imageSize - quarter : 0};
    for (std::size_t p = 0; p < 4; ++p)
        for (std::size_t i = 0; i < quarter && places[p] + i < imageSize; ++i)
            image[places[p] + i] = data[4 + p * quarter + i];
    // The partial checksum given: the image's own stored one (bit 0), or its sum (bit 1), or
    // the sum stored into the image first (both).
    uint32_t partial = GetLE32(data) ^ 0xA5A5A5A5;
    if (imageSize >= 0xA0000) {
        if ((checksums & 3) == 3) PutLE32(&image[kStoredChecksumAt], PartialSum(image, imageSize));
        if ((checksums & 1) != 0) partial = GetLE32(&image[kStoredChecksumAt]);
        if ((checksums & 3) == 2) partial = PartialSum(image, imageSize);
    }
    const uint32_t full = GetLE32(data) ^ 0x5A5A5A5A;
    const bool recorderCard = (checksums & 4) == 0;

    // What the upload must answer, from the image and the card.
    int expected = 0;
    int64_t target = 0;
    const bool bootLoader = imageSize >= 6 && std::memcmp(image.data(), "YQBOOT", 6) == 0;
    const int64_t blocks = (int64_t{length} + kBlock + kSectorSize - 1) / kBlock;
    if (length > imageSize || length % kSectorSize != 0 || length < kMin || length > kMax) {
        expected = -5;
    } else if (GetLE32(&image[kStoredChecksumAt]) != partial && !bootLoader) {
        expected = -5;
    } else {
        if (slot == 0)
            target = length >= kSelectorMinBytes && GetLE32(&image[kSelectorAt]) != 0 ? kFirmwareSlot1Addr
                                                                                      : kFirmwareSlot2Addr;
        else if (slot == 120 || slot == 125)
            target = int64_t{slot} * 1024 * 1024;
        if (target == 0 || target + kSectorSize + blocks * kBlock > VBR_START_ADDR)
            expected = -5;
        else if (!recorderCard)
            expected = -7;
    }

    if (!recorderCard) PutCardByte(card.labelAt, 'X');
    KeptWrites disk;
    const int result = disk.UploadFirmware(card.path, image, length, full, partial, slot);
    if (!recorderCard) PutCardByte(card.labelAt, 'Y');

    if (disk.DeviceBytesWritten() != 0) Fail("the upload wrote past its one way of writing");
    if (result != expected) Fail("the upload's result is not the one its image and card call for");
    if (result != 0) {
        if (!disk.writes.empty()) Fail("a refused upload wrote to the card");
        return 0;
    }
    const auto& writes = disk.writes;
    const auto named = static_cast<std::size_t>(1 + blocks);
    if (writes.size() != named && writes.size() != named + 1) Fail("the upload wrote other than its sectors");
    if (writes[0].first != target || writes[0].second.size() != kSectorSize ||
        GetLE32(&writes[0].second[0]) != full || GetLE32(&writes[0].second[4]) != length ||
        std::any_of(writes[0].second.begin() + 8, writes[0].second.end(), [](uint8_t b) { return b != 0; }))
        Fail("the slot's header is not the checksum and the length");
    for (int64_t k = 0; k < blocks; ++k) {
        const auto& [address, bytes] = writes[static_cast<std::size_t>(1 + k)];
        if (address != target + kSectorSize + k * kBlock || bytes.size() != kBlock)
            Fail("a block went elsewhere than behind the one before");
        const int64_t from = k * kBlock;
        const int64_t count = std::clamp<int64_t>(int64_t{length} - from, 0, kBlock);
        if (!std::equal(bytes.begin(), bytes.begin() + count, image.begin() + from) ||
            std::any_of(bytes.begin() + count, bytes.end(), [](uint8_t b) { return b != 0; }))
            Fail("a block is not the image's bytes and zeros");
    }
    if (writes.size() == named + 1 &&
        (writes.back().first != card.settingsAt || writes.back().second.size() != kSectorSize))
        Fail("the upload wrote elsewhere than the settings sector after the image");
    return 0;
}
