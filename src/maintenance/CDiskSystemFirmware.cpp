// Recorder firmware: the checksums of an image file and its upload into a firmware slot
// below the recording partition.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "base/LittleEndian.h"
#include "maintenance/CDiskSystem.h"
#include "maintenance/MaintenanceTrace.h"
#include "storage/BootRecord.h"
#include "storage/CardLayout.h"
#include "storage/LookupDrive.h"

namespace qrn {
namespace {

constexpr uint32_t kPartialChecksumStart = 0x1000;
constexpr uint32_t kPartialChecksumBytes = 0x9F000;
constexpr std::size_t kChecksumBlockBytes = 0x10000;  // even: no word straddles two blocks
constexpr uint32_t kStoredChecksumOffset = 0xFFC;     // the image's own partial checksum
constexpr uint32_t kSlotSelectorOffset = 0xA81F8;     // non-zero: slot 1
constexpr uint32_t kSlotSelectorMinBytes = 688633;
constexpr int kSlot1MiB = 120;
constexpr int kSlot2MiB = 125;

bool AcceptableFirmwareLength(uint64_t length) {
    return length >= CDiskSystem::kFirmwareMinBytes && length <= CDiskSystem::kFirmwareMaxBytes;
}

// Bytes of the file, or false when it cannot be read whole.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t* length) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    *length = static_cast<uint64_t>(size);
    if (!AcceptableFirmwareLength(*length)) return true;  // the caller refuses it by its length
    bytes->assign(static_cast<std::size_t>(size), 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes->data()), size);
    return in.gcount() == size;
}

// The sum of the 16-bit little-endian words of `count` bytes, four words at a time; an odd
// last byte counts as a word whose high byte is zero.
uint32_t WordSum(const uint8_t* bytes, std::size_t count) {
    uint32_t sum = 0;
    std::size_t at = 0;
    for (; at + 8 <= count; at += 8) {
        const uint64_t words = GetLE64(bytes + at);
        sum += static_cast<uint32_t>((words & 0xFFFF) + (words >> 16 & 0xFFFF) + (words >> 32 & 0xFFFF) +
                                     (words >> 48));
    }
    for (; at + 1 < count; at += 2) sum += GetLE16(bytes + at);
    if (at < count) sum += bytes[at];
    return sum;
}

}  // namespace

uint32_t CDiskSystem::FirmwareChecksum(const std::string& path, int part) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return 0;
    const std::streamoff size = in.tellg();
    if (size < 0 || !AcceptableFirmwareLength(static_cast<uint64_t>(size))) return 0;
    const auto from = static_cast<uint64_t>(part == 0 ? 0 : kPartialChecksumStart);
    const uint64_t to =
        part == 0 ? static_cast<uint64_t>(size) : kPartialChecksumStart + kPartialChecksumBytes;
    // Summed a block at a time: a file of up to 8 MiB is neither held whole nor copied.
    std::vector<uint8_t> block(kChecksumBlockBytes);
    in.seekg(static_cast<std::streamoff>(from));
    uint32_t sum = 0;
    for (uint64_t at = from; at < to;) {
        const auto count = static_cast<std::size_t>(std::min<uint64_t>(block.size(), to - at));
        in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(count));
        if (in.gcount() != static_cast<std::streamsize>(count)) return 0;
        sum += WordSum(block.data(), count);
        at += count;
    }
    return sum;
}

bool CDiskSystem::ReadFirmwareImage(const std::string& path, std::vector<uint8_t>* image) {
    uint64_t length = 0;
    if (!ReadWholeFile(path, image, &length) || !AcceptableFirmwareLength(length)) return false;
    image->resize((image->size() + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
    return true;
}

int CDiskSystem::UploadFirmware(const std::string& driveText, const std::vector<uint8_t>& image,
                                uint32_t length, uint32_t fullChecksum, uint32_t partialChecksum,
                                int slotOverrideMiB) {
    int physical = -1, partition = 0;
    int64_t totalSectors = 0;
    if (LookupDrive(driveText, true, &physical, &partition, &totalSectors) != 0) return -1;
    if (CStoReader volume; !HoldVolumeDismounted(driveText, physical, volume)) return -1;

    // An image the toolbox would not have read is not valid either.
    if (length > image.size() || length % kSectorSize != 0 || !AcceptableFirmwareLength(length)) {
        MAINTENANCE_TRACE("CDiskSystem::UploadFirmware() - image of %u bytes refused\n", length);
        return -5;
    }
    const bool bootLoader =
        std::memcmp(image.data(), "YQBO", 4) == 0 && std::memcmp(image.data() + 4, "OT", 2) == 0;
    if (GetLE32(image.data() + kStoredChecksumOffset) != partialChecksum && !bootLoader) return -5;

    int64_t target = 0;
    if (slotOverrideMiB == 0) {
        const uint32_t selector =
            length >= kSlotSelectorMinBytes ? GetLE32(image.data() + kSlotSelectorOffset) : 0;
        target = selector != 0 ? kFirmwareSlot1Addr : kFirmwareSlot2Addr;
    } else if (slotOverrideMiB == kSlot1MiB || slotOverrideMiB == kSlot2MiB) {
        target = static_cast<int64_t>(slotOverrideMiB) * 1024 * 1024;
    } else {
        MAINTENANCE_TRACE("CDiskSystem::UploadFirmware() - no firmware slot at %d MiB\n", slotOverrideMiB);
        return -5;
    }
    // The blocks (one more than the image needs) must end before the recording partition,
    // whose boot record and FAT they would otherwise overwrite.
    const int64_t blocks =
        (static_cast<int64_t>(length) + kFirmwareBlockBytes + kSectorSize - 1) / kFirmwareBlockBytes;
    if (target + kSectorSize + blocks * kFirmwareBlockBytes > VBR_START_ADDR) {
        MAINTENANCE_TRACE(
            "CDiskSystem::UploadFirmware() - %u bytes at 0x%llx reach the recording partition\n", length,
            static_cast<unsigned long long>(target));
        return -5;
    }

    CloseDevice();
    if (!OpenDevice(physical, kReadWrite)) return -1;
    const auto fail = [this](int result) {
        CloseDevice();
        return result;
    };
    uint8_t boot[kSectorSize];
    if (!ReadAtAddress(0, boot, kSectorSize)) return fail(-1);
    if (!HasBootSignature(boot)) return fail(-7);
    if (GetLE32(boot + boot::kTotalSectors32) == 0 && !ReadAtAddress(kSectorSize, boot, kSectorSize))
        return fail(-1);
    if (std::memcmp(boot + boot::kLabel16, "YQFS", 4) != 0) return fail(-7);

    std::vector<uint8_t> header, block;
    try {
        header.assign(kSectorSize, 0);
        block.assign(kFirmwareBlockBytes, 0);
    } catch (const std::bad_alloc&) {
        return fail(-6);
    }
    PutLE32(header.data(), fullChecksum);
    PutLE32(header.data() + 4, length);
    if (!WriteAtAddress(target, header.data(), kSectorSize)) return fail(-1);
    for (int64_t k = 0; k < blocks; ++k) {
        const int64_t from = k * kFirmwareBlockBytes;
        const int64_t count = std::max<int64_t>(0, std::min<int64_t>(kFirmwareBlockBytes, length - from));
        std::fill(block.begin(), block.end(), 0);
        if (count > 0) std::memcpy(block.data(), image.data() + from, static_cast<std::size_t>(count));
        if (!WriteAtAddress(target + kSectorSize + from, block.data(), kFirmwareBlockBytes)) return fail(-1);
    }
    FlushDevice();
    CloseDevice();
    SetTimeZone(driveText, static_cast<int8_t>(GetTimeZoneHours()));
    return 0;
}

}  // namespace qrn
