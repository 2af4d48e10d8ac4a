#include "storage/BootRecord.h"

#include "base/LittleEndian.h"

namespace qrn {

bool HasBootSignature(const uint8_t* sector) { return GetLE16(sector + boot::kSignature) == boot::kSignatureValue; }

FatKind ClassifyBootRecord(const uint8_t* sector, bool recorderTypes) {
    if (TagIs(sector + boot::kFsType16, "FAT12", 5)) return FatKind::Fat12;
    if (TagIs(sector + boot::kFsType16, "FAT16", 5)) return FatKind::Fat16;
    if (TagIs(sector + boot::kFsType32, "FAT32", 5)) return FatKind::Fat32Family;
    if (recorderTypes && (TagIs(sector + boot::kFsType32, "YQFS ", 5) || TagIs(sector + boot::kFsType32, "YQFAT", 5)))
        return FatKind::Fat32Family;
    return FatKind::None;
}

}  // namespace qrn
