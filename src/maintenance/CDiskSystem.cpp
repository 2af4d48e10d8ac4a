#include "maintenance/CDiskSystem.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/LittleEndian.h"
#include "maintenance/MaintenanceTrace.h"
#include "platform/BlockDevice.h"
#include "platform/DriveList.h"
#include "storage/BootRecord.h"
#include "storage/CardLayout.h"
#include "storage/LookupDrive.h"

namespace qrn {
namespace {

constexpr uint32_t kFatChunkSectors = 64;    // FATs are written 32 KiB at a time
constexpr uint32_t kClustersPerFile = 4096;  // 128 MiB of 32 KiB clusters
constexpr uint32_t kEndOfChain = 0x0FFFFFFF;
constexpr uint8_t kFatHeader[12] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
constexpr uint32_t kFirstFileCluster = 3;
constexpr uint32_t kMaxFileCount = kFileTableEntries - 1;  // the table always ends with a zero slot

// Files of 128 MiB that fit the recording partition's clusters.
uint64_t PreallocatedFileCount(uint64_t clusters, uint32_t sectorsPerCluster) {
    return clusters * sectorsPerCluster / (kRecordingRegionBytes / kSectorSize);
}

// Value of FAT entry `entry` inside the preallocated files' chains, or 0 outside them.
uint32_t ChainEntry(uint64_t entry, uint64_t fileCount) {
    if (entry < kFirstFileCluster || entry >= kFirstFileCluster + fileCount * kClustersPerFile) return 0;
    const uint64_t inFile = (entry - kFirstFileCluster) % kClustersPerFile;
    return inFile == kClustersPerFile - 1 ? kEndOfChain : static_cast<uint32_t>(entry + 1);
}

void ReportProgress(const CDiskSystem::Progress& progress, int percent) {
    if (progress) progress(percent);
}

}  // namespace

bool CDiskSystem::WriteAtAddress(int64_t address, const void* data, uint32_t count) {
    return SetDevicePointer64(address, kFromStart) && WriteDevice(data, count);
}

bool CDiskSystem::ReadAtAddress(int64_t address, void* data, uint32_t count) {
    return SetDevicePointer64(address, kFromStart) && ReadDevice(data, count);
}

void CDiskSystem::DismountVolume(int physicalDrive) {
    if (const auto drive = platform::DriveList::Instance().Find(physicalDrive);
        drive && drive->kind == platform::DriveKind::Device)
        platform::UnmountDrive(drive->path);
}

bool CDiskSystem::HoldVolumeDismounted(const std::string& driveText, int physicalDrive, CStoReader& volume) {
    if (!volume.OpenVolume(driveText, kGenericRead)) {
        SetLastError(volume.LastError());
        return false;
    }
    DismountVolume(physicalDrive);
    return true;
}

bool CDiskSystem::ChooseGeometry(int64_t sectors, CardGeometry* geometry) {
    struct Row {
        int64_t upTo;
        uint8_t heads;
        uint8_t sectorsPerTrack;
    };
    static constexpr Row kRows[] = {
        {0x1000, 2, 16},    {0x8000, 4, 16},    {0x10000, 8, 16},   {0x20000, 8, 32},    {0x80000, 16, 32},
        {0x100000, 16, 63}, {0x200000, 33, 63}, {0x400000, 66, 63}, {0x800000, 132, 63}, {0x4000000, 128, 32},
    };
    if (sectors <= 0) return false;
    for (const Row& row : kRows) {
        if (sectors <= row.upTo) {
            geometry->heads = row.heads;
            geometry->sectorsPerTrack = row.sectorsPerTrack;
            geometry->cylinders = static_cast<uint16_t>(sectors / (row.heads * row.sectorsPerTrack));
            return true;
        }
    }
    return false;
}

int CDiskSystem::GetTimeZoneHours() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    utc.tm_isdst = -1;  // read the UTC fields as a local time, daylight saving included
    const std::time_t utcAsLocal = std::mktime(&utc);
    const long difference = static_cast<long>(now - utcAsLocal);
    return static_cast<int>(difference / 3600);  // truncated toward zero
}

bool CDiskSystem::BuildFat32Volume(int64_t totalSectors, int kind, const Progress& progress) {
    const bool wholeCard = kind == kWholeCard;
    const int64_t start = wholeCard ? 0 : kRecordingPartitionSector;
    const int64_t size = wholeCard ? totalSectors : totalSectors - kRecordingPartitionSector;
    if (!ChooseGeometry(size, &m_geometry)) {
        MAINTENANCE_TRACE("CDiskSystem::BuildFat32Volume() - no geometry for %lld sectors\n",
                          static_cast<long long>(size));
        return false;
    }
    const uint32_t sectors =
        static_cast<uint32_t>(m_geometry.sectorsPerTrack) * m_geometry.heads * m_geometry.cylinders;
    const uint32_t spc = wholeCard ? 8 : 64;
    const uint32_t fats = wholeCard ? 2 : 1;
    const uint32_t clusters = sectors / spc;
    const uint32_t fatSize = (clusters * 32) / 4096 + 1;
    const uint32_t lead = 6 + 1 + fats * fatSize;
    uint32_t reserved = 7 + spc - (lead % spc);
    if (lead < 2 * spc) reserved += spc;
    // A card too small for its own FATs and root cluster is refused before anything is
    // written: the writes would run past its end (an image file would grow).
    if (static_cast<uint64_t>(reserved) + static_cast<uint64_t>(fats) * fatSize + spc > sectors) {
        MAINTENANCE_TRACE("CDiskSystem::BuildFat32Volume() - %u sectors cannot hold the volume\n", sectors);
        return false;
    }

    // Boot sector, FSInfo and their copies at sectors 6 and 7.
    std::vector<uint8_t> area(std::max<std::size_t>(32768, static_cast<std::size_t>(reserved) * kSectorSize),
                              0);
    uint8_t* bootSector = area.data();
    bootSector[0] = 0xE9;
    PutLE16(bootSector + boot::kBytesPerSector, kSectorSize);
    bootSector[boot::kSectorsPerCluster] = static_cast<uint8_t>(spc);
    PutLE16(bootSector + boot::kReservedSectors, static_cast<uint16_t>(reserved));
    bootSector[boot::kNumberOfFats] = static_cast<uint8_t>(fats);
    bootSector[boot::kMediaDescriptor] = 0xF8;
    PutLE16(bootSector + boot::kSectorsPerTrack, m_geometry.sectorsPerTrack);
    PutLE16(bootSector + boot::kHeads, m_geometry.heads);
    PutLE32(bootSector + boot::kHiddenSectors, 0);
    PutLE32(bootSector + boot::kTotalSectors32, sectors);
    PutLE32(bootSector + boot::kFatSize32, fatSize);
    PutLE32(bootSector + boot::kRootCluster, 2);
    PutLE16(bootSector + boot::kFsInfoSector, 1);
    PutLE16(bootSector + boot::kBackupBootSector, 6);
    bootSector[boot::kBootSignature32] = 0x29;
    PutLE32(bootSector + boot::kVolumeId32, 0x12345678);
    // The recorder's partition keeps its label bytes; a PC volume's label is blank-padded as
    // FAT requires.
    std::memcpy(bootSector + boot::kLabel32, wholeCard ? "NO NAME    " : "NO NAME\0\0\0\0", 11);
    std::memcpy(bootSector + boot::kFsType32, wholeCard ? "FAT32   " : "YQFS    ", 8);
    PutLE16(bootSector + boot::kSignature, boot::kSignatureValue);
    uint8_t* fsInfo = area.data() + kSectorSize;
    std::memcpy(fsInfo, "\x52\x52\x61\x41", 4);
    std::memcpy(fsInfo + 0x1E4, "\x72\x72\x41\x61", 4);
    PutLE32(fsInfo + 0x1E8, 0xFFFFFFFF);
    PutLE32(fsInfo + 0x1EC, 2);
    PutLE16(fsInfo + 0x1FE, boot::kSignatureValue);
    std::memcpy(area.data() + 6 * kSectorSize, area.data(), 2 * kSectorSize);
    // Not a valid partition until its last step has run.
    PutLE16(bootSector + boot::kSignature, 0);
    bootSector[boot::kSectorsPerCluster] = 0;

    const int64_t startAddress = start * kSectorSize;
    if (!WriteAtAddress(startAddress, area.data(), reserved * kSectorSize)) return false;
    FlushDevice();

    // The FATs, 64 sectors at a time. The recording partition's FAT carries the preallocated
    // files' chains from the start, so the file table build finds them in place.
    const uint64_t fileCount =
        wholeCard
            ? 0
            : std::min<uint64_t>(PreallocatedFileCount((sectors - fats * fatSize - reserved) / spc, spc),
                                 kMaxFileCount);
    const uint64_t progressTotal = reserved + static_cast<uint64_t>(fats) * fatSize + spc;
    uint64_t written = 0;
    std::vector<uint8_t> chunk(kFatChunkSectors * kSectorSize);
    for (uint32_t fat = 0; fat < fats; ++fat) {
        const int64_t fatAddress = (start + reserved + static_cast<int64_t>(fat) * fatSize) * kSectorSize;
        for (uint32_t done = 0; done < fatSize; done += kFatChunkSectors) {
            const uint32_t count = std::min(kFatChunkSectors, fatSize - done);
            std::fill(chunk.begin(), chunk.end(), 0);
            if (done == 0) std::memcpy(chunk.data(), kFatHeader, sizeof kFatHeader);
            const uint64_t firstEntry = static_cast<uint64_t>(done) * kSectorSize / 4;
            const uint64_t lastEntry = firstEntry + count * kSectorSize / 4;
            for (uint64_t entry = std::max<uint64_t>(firstEntry, kFirstFileCluster);
                 entry < lastEntry && entry < kFirstFileCluster + fileCount * kClustersPerFile; ++entry)
                PutLE32(chunk.data() + (entry - firstEntry) * 4, ChainEntry(entry, fileCount));
            if (!WriteAtAddress(fatAddress + static_cast<int64_t>(done) * kSectorSize, chunk.data(),
                                count * kSectorSize))
                return false;
            written += count;
            if (wholeCard)
                ReportProgress(progress, static_cast<int>((reserved + written) * 100 / progressTotal));
        }
    }

    // The root cluster; on the recording partition this clears the table, lock map, card
    // info and settings sectors.
    const int64_t dataAddress = (start + reserved + static_cast<int64_t>(fats) * fatSize) * kSectorSize;
    std::vector<uint8_t> cluster(spc * kSectorSize, 0);
    if (!WriteAtAddress(dataAddress, cluster.data(), static_cast<uint32_t>(cluster.size()))) return false;

    // The volume becomes valid last, once the rest of it is on the card.
    FlushDevice();
    uint8_t sector[kSectorSize];
    if (!ReadAtAddress(startAddress, sector, kSectorSize)) return false;
    PutLE16(sector + boot::kSignature, boot::kSignatureValue);
    sector[boot::kSectorsPerCluster] = static_cast<uint8_t>(spc);
    if (!WriteAtAddress(startAddress, sector, kSectorSize)) return false;
    if (wholeCard) ReportProgress(progress, 100);
    return true;
}

uint32_t CDiskSystem::BuildFileTable(int64_t totalSectors, bool build) {
    (void)totalSectors;  // the layout is taken from the recording partition's boot record
    uint8_t record[kSectorSize];
    if (!ReadAtAddress(VBR_START_ADDR, record, kSectorSize)) {
        CloseDevice();
        return 0;
    }
    if (!HasBootSignature(record)) return 0;
    const FatKind kind = ClassifyBootRecord(record, true);
    if (kind == FatKind::None || GetLE16(record + boot::kBytesPerSector) != kSectorSize) return 0;

    const uint32_t spc = record[boot::kSectorsPerCluster];
    const uint32_t reserved = GetLE16(record + boot::kReservedSectors);
    const uint32_t fats = record[boot::kNumberOfFats];
    const uint32_t rootSectors = (GetLE16(record + boot::kRootEntries) * 32u + 511) / 512;
    uint32_t total = GetLE16(record + boot::kTotalSectors16);
    if (total == 0) total = GetLE32(record + boot::kTotalSectors32);
    uint32_t fatSize;
    if (kind == FatKind::Fat32Family) {
        fatSize = GetLE32(record + boot::kFatSize32);
        if (fatSize > boot::kMaxFatSize32) return 0;
    } else {
        fatSize = GetLE16(record + boot::kFatSize16);
    }
    if (spc == 0) return 0;
    const uint64_t dataOffset = reserved + static_cast<uint64_t>(fats) * fatSize;
    const uint64_t used = rootSectors + static_cast<uint64_t>(fats) * fatSize + reserved;
    const uint64_t clusters = total > used ? (total - used) / spc : 0;
    if (dataOffset + rootSectors < 2ull * spc) return 0;
    // The data offset is a 32-bit byte offset from the recording partition's start.
    if (dataOffset * kSectorSize > 0xFFFFFFFFull) return 0;
    m_dataOffset = static_cast<uint32_t>(dataOffset);
    const uint32_t dataBytes = m_dataOffset * kSectorSize;
    if (!build) return dataBytes;

    // The files are built as the formatter lays them out: 4096 clusters of 32 KiB each, from
    // cluster 3 on, chained in the first FAT, with the table and the sectors behind it in the
    // root cluster. On a boot record that says otherwise the table's sizes would disagree with
    // the chains, and the chains or the table's sectors would run into what follows them.
    if (kind != FatKind::Fat32Family || rootSectors != 0 || fats == 0 ||
        uint64_t{spc} * kSectorSize * kClustersPerFile != kRecordingRegionBytes) {
        MAINTENANCE_TRACE(
            "CDiskSystem::BuildFileTable() - not the recorder's layout: %u sectors a cluster, %u FATs\n", spc,
            fats);
        return 0;
    }
    const uint64_t count = PreallocatedFileCount(clusters, spc);
    if (count == 0 || count > kMaxFileCount) {
        MAINTENANCE_TRACE("CDiskSystem::BuildFileTable() - file count %llu out of range\n",
                          static_cast<unsigned long long>(count));
        return 0;
    }
    const uint32_t chainBytes = static_cast<uint32_t>(count) * 16384 + 512;
    if (chainBytes > uint64_t{fatSize} * kSectorSize) {
        MAINTENANCE_TRACE("CDiskSystem::BuildFileTable() - a FAT of %u sectors cannot hold %llu files\n",
                          fatSize, static_cast<unsigned long long>(count));
        return 0;
    }
    m_fileCount = static_cast<uint32_t>(count);

    const int64_t tableAddress = VBR_START_ADDR + dataBytes;
    const uint32_t tableSectors = (m_fileCount - 1) * 32 / 512 + 1;
    std::vector<uint8_t> table(tableSectors * kSectorSize, 0);
    for (uint32_t k = 1; k <= m_fileCount; ++k) {
        uint8_t* entry = table.data() + (k - 1) * kDirEntryBytes;
        char name[16];
        std::snprintf(name, sizeof name, "PICT%04u", k);
        std::memcpy(entry, name, 8);
        std::memcpy(entry + 8, "AVI", 3);
        entry[11] = kAttrArchive;
        const uint32_t firstCluster = kFirstFileCluster + kClustersPerFile * (k - 1);
        PutLE16(entry + 20, static_cast<uint16_t>(firstCluster >> 16));
        PutLE16(entry + 26, static_cast<uint16_t>(firstCluster & 0xFFFF));
        PutLE32(entry + 28, kRecordingRegionBytes);
    }
    if (!WriteAtAddress(tableAddress, table.data(), static_cast<uint32_t>(table.size()))) return 0;

    uint8_t info[kSectorSize] = {};
    info[0] = 'Y';
    info[1] = 'Q';
    PutLE32(info + 2, static_cast<uint32_t>(totalSectors - kRecordingPartitionSector));
    PutLE16(info + 6, 0x55AA);
    if (!WriteAtAddress(tableAddress + kCardInfoOffset, info, kSectorSize)) return 0;

    // The chains of the preallocated files; the FAT is written only where it differs.
    const int64_t fatAddress = (kRecordingPartitionSector + reserved) * static_cast<int64_t>(kSectorSize);
    std::vector<uint8_t> fat(chainBytes);
    if (!ReadAtAddress(fatAddress, fat.data(), chainBytes)) return 0;
    std::vector<uint8_t> chained = fat;
    for (uint64_t entry = kFirstFileCluster; entry < kFirstFileCluster + count * kClustersPerFile; ++entry)
        PutLE32(chained.data() + entry * 4, ChainEntry(entry, count));
    if (chained != fat && !WriteAtAddress(fatAddress, chained.data(), chainBytes)) return 0;
    return dataBytes;
}

bool CDiskSystem::WriteRecorderLayout(int64_t totalSectors, const uint8_t* templateBytes,
                                      std::size_t templateSize, const Progress& progress) {
    if (templateBytes == nullptr || templateSize < kSectorSize || templateSize % kSectorSize != 0)
        return false;
    // A card whose recording partition has no geometry is refused before the template goes
    // over its first sectors, not half formatted.
    CardGeometry geometry;
    if (!ChooseGeometry(totalSectors - kRecordingPartitionSector, &geometry)) {
        MAINTENANCE_TRACE("CDiskSystem::WriteRecorderLayout() - no geometry for %lld sectors\n",
                          static_cast<long long>(totalSectors));
        return false;
    }
    std::vector<uint8_t> firstPartition(templateBytes, templateBytes + templateSize);
    PutLE32(firstPartition.data() + boot::kTotalSectors32, static_cast<uint32_t>(totalSectors & 0xFFFFFFFF));
    // The card reads as a recorder card only once everything else is in place: its first boot
    // record goes out unsigned first (whatever the card was, it is then nobody's), the rest of
    // the layout follows, and the signed record is written last, after a flush. An interrupted
    // format leaves a card that is not recognised, never one that lists its old recordings.
    std::array<uint8_t, kSectorSize> unsignedBoot{};
    std::memcpy(unsignedBoot.data(), firstPartition.data(), kSectorSize);
    PutLE16(unsignedBoot.data() + boot::kSignature, 0);
    if (!WriteAtAddress(0, unsignedBoot.data(), kSectorSize)) return false;
    FlushDevice();
    if (!WriteAtAddress(kSectorSize, firstPartition.data() + kSectorSize,
                        static_cast<uint32_t>(firstPartition.size() - kSectorSize)))
        return false;
    if (!BuildFat32Volume(totalSectors, kRecordingPartition, progress)) return false;
    const uint32_t dataBytes = BuildFileTable(totalSectors, true);
    if (dataBytes == 0) return false;
    const int64_t tableAddress = VBR_START_ADDR + dataBytes;

    std::vector<uint8_t> table(kFileTableBytes);
    if (!ReadAtAddress(tableAddress, table.data(), kFileTableBytes)) return false;
    double percent = 5.0;
    const uint8_t zeros[kSectorSize] = {};
    for (uint32_t slot = 0; slot < kFileTableEntries; ++slot) {
        const uint8_t* entry = table.data() + slot * kDirEntryBytes;
        if (entry[0] == 0) break;
        if (entry[0] == 'D' || entry[0] == 0xE5) continue;
        if (entry[0] != 'P') {
            CloseDevice();
            return false;
        }
        const uint32_t cluster = (static_cast<uint32_t>(GetLE16(entry + 20)) << 16) | GetLE16(entry + 26);
        ReportProgress(progress, static_cast<int>(percent));
        if (!WriteAtAddress(tableAddress + (static_cast<int64_t>(cluster) - 2) * kCardClusterBytes, zeros,
                            kSectorSize))
            return false;
        percent += 93.0 / m_fileCount;
    }

    uint8_t settings[kSectorSize] = {};
    if (!ReadAtAddress(tableAddress + kSettingsOffset, settings, kSectorSize))
        std::memset(settings, 0, kSectorSize);
    settings[0x28] = 0x55;
    settings[0x29] = static_cast<uint8_t>(static_cast<int8_t>(GetTimeZoneHours()));
    if (!WriteAtAddress(tableAddress + kSettingsOffset, settings, kSectorSize)) return false;

    uint8_t erased[kSectorSize];
    std::memset(erased, 0xFF, sizeof erased);
    if (!WriteAtAddress(kFirmwareSlot1Addr, erased, kSectorSize) ||
        !WriteAtAddress(kFirmwareSlot2Addr, erased, kSectorSize))
        return false;
    FlushDevice();
    if (!WriteAtAddress(0, firstPartition.data(), kSectorSize)) return false;
    FlushDevice();
    return true;
}

bool CDiskSystem::FormatCard(const std::string& driveText, const uint8_t* templateBytes,
                             std::size_t templateSize, const Progress& progress, int* resultCode) {
    *resultCode = -1;
    int physical = -1, partition = 0;
    int64_t totalSectors = 0;
    const int lookup = LookupDrive(driveText, true, &physical, &partition, &totalSectors, true);
    if (lookup != 0) {
        *resultCode = lookup;
        return false;
    }
    // The device is opened (and its writer lock taken) before anything is dismounted: a card
    // another program is writing is left as it is.
    CloseDevice();
    if (!OpenDevice(physical, kReadWrite)) return false;
    CStoReader volume;
    if (!HoldVolumeDismounted(driveText, physical, volume)) {
        CloseDevice();
        return false;
    }
    // Nothing is copied onto the card: its first partition is a FAT16 volume declaring the
    // whole card, which file-system tools cannot write safely.
    ReportProgress(progress, 5);

    const bool written = WriteRecorderLayout(totalSectors, templateBytes, templateSize, progress);
    volume.CloseDevice();
    if (!written) {
        MAINTENANCE_TRACE("CDiskSystem::FormatCard() - writing the layout failed, error %d\n", LastError());
        CloseDevice();
        return false;
    }
    if (const auto descriptor = Descriptor()) ::fsync(descriptor->Fd());
    ReportProgress(progress, 100);
    CloseDevice();
    *resultCode = 0;
    return true;
}

bool CDiskSystem::RemoveCardFormat(const std::string& driveText, const Progress& progress) {
    int physical = -1, partition = 0;
    int64_t totalSectors = 0;
    if (LookupDrive(driveText, false, &physical, &partition, &totalSectors) != 0) return false;
    CloseDevice();
    if (!OpenDevice(physical, kReadWrite)) return false;
    CStoReader volume;
    if (!HoldVolumeDismounted(driveText, physical, volume)) {
        CloseDevice();
        return false;
    }
    const bool built = BuildFat32Volume(totalSectors, kWholeCard, progress);
    volume.CloseDevice();
    if (built) {
        if (const auto descriptor = Descriptor()) ::fsync(descriptor->Fd());
        ReportProgress(progress, 100);
    }
    CloseDevice();
    return built;
}

}  // namespace qrn
