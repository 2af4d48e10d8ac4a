#pragma once
// Fixed figures of the recorder's card layout.
#include <cstdint>

namespace qrn {

inline constexpr uint32_t kSectorSize = 512;
// Byte address of the recording partition's boot record (128 MiB).
inline constexpr int64_t VBR_START_ADDR = 0x8000000;
inline constexpr int64_t kRecordingPartitionSector = VBR_START_ADDR / kSectorSize;  // 0x40000
// Cards of this many sectors (2 GiB) or fewer are refused where a large card is required.
inline constexpr int64_t kLargeCardMinSectors = 0x400000;

// The data area (cluster 2) of the recording partition, relative to the table address.
inline constexpr uint32_t kFileTableBytes = 8192;  // 256 entries of 32 bytes
inline constexpr uint32_t kFileTableEntries = 256;
inline constexpr uint32_t kDirEntryBytes = 32;
inline constexpr int64_t kLockMapOffset = 0x2000;
inline constexpr uint32_t kLockMapBytes = 512;  // 256 pairs
inline constexpr int64_t kCardInfoOffset = 0x2200;
inline constexpr int64_t kSettingsOffset = 0x2400;
// The cluster size used for extents, whatever the boot record says.
inline constexpr int64_t kCardClusterBytes = 32768;
// Every preallocated recording region.
inline constexpr uint32_t kRecordingRegionBytes = 0x8000000;

// Firmware slot headers, below the recording partition.
inline constexpr int64_t kFirmwareSlot1Addr = 0x7800000;
inline constexpr int64_t kFirmwareSlot2Addr = 0x7D00000;

// Directory entry attribute bits read by the table scan.
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
inline constexpr uint8_t kAttrReservedHigh = 0x80;
// Lock flag bits of a lock map pair's second byte.
inline constexpr uint8_t kLockFlagMask = 0x02 | 0x08;

}  // namespace qrn
