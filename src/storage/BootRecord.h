#pragma once
// Reading the fields of a FAT boot record (standard layout, little-endian, named offsets).
#include <cstdint>

namespace qrn {

namespace boot {
inline constexpr int kBytesPerSector = 0x0B;
inline constexpr int kSectorsPerCluster = 0x0D;
inline constexpr int kReservedSectors = 0x0E;
inline constexpr int kNumberOfFats = 0x10;
inline constexpr int kRootEntries = 0x11;
inline constexpr int kTotalSectors16 = 0x13;
inline constexpr int kMediaDescriptor = 0x15;
inline constexpr int kFatSize16 = 0x16;
inline constexpr int kSectorsPerTrack = 0x18;
inline constexpr int kHeads = 0x1A;
inline constexpr int kHiddenSectors = 0x1C;
inline constexpr int kTotalSectors32 = 0x20;
inline constexpr int kFatSize32 = 0x24;
inline constexpr int kRootCluster = 0x2C;
inline constexpr int kFsInfoSector = 0x30;
inline constexpr int kBackupBootSector = 0x32;
inline constexpr int kLabel16 = 0x2B;
inline constexpr int kFsType16 = 0x36;
inline constexpr int kBootSignature32 = 0x42;
inline constexpr int kVolumeId32 = 0x43;
inline constexpr int kLabel32 = 0x47;
inline constexpr int kFsType32 = 0x52;
inline constexpr int kSignature = 0x1FE;
inline constexpr uint16_t kSignatureValue = 0xAA55;
// 32-bit FAT sizes above this describe no usable layout.
inline constexpr uint32_t kMaxFatSize32 = 0xFFFFF;
}  // namespace boot

enum class FatKind { None, Fat12, Fat16, Fat32Family };

bool HasBootSignature(const uint8_t* sector);
// Type by the type texts: "FAT12"/"FAT16" at 0x36, else "FAT32" at 0x52, and with
// recorderTypes also "YQFS " and "YQFAT" at 0x52. The signature is not looked at.
FatKind ClassifyBootRecord(const uint8_t* sector, bool recorderTypes);
// Bytes from a recording partition's boot record to its data area (reserved sectors and
// FATs), with a 16-bit FAT size when fat16; 0 when the record describes no usable layout
// (sector size not 512, a 32-bit FAT size above kMaxFatSize32, or more than 32 bits).
uint32_t DataAreaOffset(const uint8_t* record, bool fat16);

}  // namespace qrn
