/*
 * Checks the boot sector signature, tells the FAT kind from the type texts, and finds where a
 * partition's data area begins from its boot record fields.
 */
#include "storage/BootRecord.h"

#include "base/LittleEndian.h"

namespace qrn {

bool HasBootSignature(const uint8_t* sector) {
    return GetLE16(sector + boot::kSignature) == boot::kSignatureValue;
}

FatKind ClassifyBootRecord(const uint8_t* sector, bool recorderTypes) {
    if (TagIs(sector + boot::kFsType16, "FAT12", 5)) return FatKind::Fat12;
    if (TagIs(sector + boot::kFsType16, "FAT16", 5)) return FatKind::Fat16;
    if (TagIs(sector + boot::kFsType32, "FAT32", 5)) return FatKind::Fat32Family;
    if (recorderTypes &&
        (TagIs(sector + boot::kFsType32, "YQFS ", 5) || TagIs(sector + boot::kFsType32, "YQFAT", 5)))
        return FatKind::Fat32Family;
    return FatKind::None;
}

uint32_t DataAreaOffset(const uint8_t* record, bool fat16) {
    if (GetLE16(record + boot::kBytesPerSector) != 512) return 0;
    const uint64_t reserved = GetLE16(record + boot::kReservedSectors);
    const uint64_t fats = record[boot::kNumberOfFats];
    uint64_t fatSize;
    if (fat16) {
        fatSize = GetLE16(record + boot::kFatSize16);
    } else {
        fatSize = GetLE32(record + boot::kFatSize32);
        if (fatSize > boot::kMaxFatSize32) return 0;
    }
    // Sums are taken in 64 bits so they cannot wrap before the 32-bit check. E.g. 32 reserved
    // sectors and 2 FATs of 1000 sectors give 2032 * 512 = 1040384 bytes.
    const uint64_t bytes = (reserved + fats * fatSize) * 512;
    return bytes > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(bytes);
}

}  // namespace qrn
