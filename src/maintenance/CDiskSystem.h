#pragma once
// Card maintenance: formatting a card for the recorder and returning it to one plain FAT32
// volume. Every write goes to the card's own drive of the drive list through CStoReader.
#include <cstdint>
#include <functional>
#include <string>

#include "storage/CStoReader.h"

namespace qrn {

struct CardGeometry {
    uint16_t cylinders = 0;
    uint8_t heads = 0;
    uint8_t sectorsPerTrack = 0;
};

class CDiskSystem : public CStoReader {
public:
    using Progress = std::function<void(int percent)>;
    enum VolumeKind { kWholeCard = 1, kRecordingPartition = 2 };

    // Formats the card for the recorder. *resultCode: 0, -8 for a card of 2 GiB or less, -1
    // otherwise.
    bool FormatCard(const std::string& driveText, const uint8_t* templateBytes, std::size_t templateSize,
                    const Progress& progress, int* resultCode);
    // Writes one FAT32 volume "NO NAME" over the whole card (no size rule).
    bool RemoveCardFormat(const std::string& driveText, const Progress& progress);

    // The recorder's layout on the open device: template, recording partition, file table,
    // first sectors, settings sector and erased firmware slots. Every write is checked.
    bool WriteRecorderLayout(int64_t totalSectors, const uint8_t* templateBytes, std::size_t templateSize,
                             const Progress& progress);
    bool BuildFat32Volume(int64_t totalSectors, int kind, const Progress& progress);
    // Data offset of the recording partition in bytes from 0x8000000, 0 on failure. With
    // build, the preallocated files' entries and FAT chains are written too.
    uint32_t BuildFileTable(int64_t totalSectors, bool build);

    static bool ChooseGeometry(int64_t sectors, CardGeometry* geometry);
    static int GetTimeZoneHours();

    uint32_t FileCount() const { return m_fileCount; }
    uint32_t DataOffsetSectors() const { return m_dataOffset; }
    const CardGeometry& LastGeometry() const { return m_geometry; }

private:
    bool WriteAtAddress(int64_t address, const void* data, uint32_t count);
    bool ReadAtAddress(int64_t address, void* data, uint32_t count);

    uint32_t m_fileCount = 0;
    uint32_t m_dataOffset = 0;  // sectors
    CardGeometry m_geometry;
};

}  // namespace qrn
