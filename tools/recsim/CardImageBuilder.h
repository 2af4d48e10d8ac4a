#pragma once
// Writes card images as the recorder's card looks: sparse files laid out by the formatter's
// own operations, then changed as a test asks (table contents, lock map, boot record
// variants and damage), with whole recordings and the GPS log written as the recorder does.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RecordingWriter.h"

namespace qrn::recsim {

// Default card: just over 2 GiB, so that it passes the large-card rule.
inline constexpr int64_t kDefaultCardSectors = 0x480000;

struct TableEntrySpec {
    int slot = 0;                      // 0..255
    std::string name = "PICT0001AVI";  // 11 bytes of base name and extension (blank-padded)
    uint8_t attribute = 0x20;
    uint32_t firstCluster = 3;
    uint32_t size = 0x8000000;
};

struct CardImageSpec {
    int64_t sectors = kDefaultCardSectors;
    bool masterBootRecord = false;  // sector 0 is a partition table, sector 1 the first boot record
    uint16_t recordingBytesPerSector = 512;
    bool zeroSector0 = false;
    bool zeroRecordingBootRecord = false;
    bool breakRecordingSignature = false;
    std::string firstLabel;                    // replaces "YQFSFATDISK" when not empty
    std::optional<uint32_t> recordingFatSize;  // replaces the recording partition's FAT size field
    bool unformatted = false;                  // leave the image all zero
    std::optional<uint32_t> garbageTableSeed;  // fill the table with pseudo-random bytes
    std::optional<uint32_t> garbageLockMapSeed;
    std::vector<TableEntrySpec> entries;                            // written over the formatter's table
    std::vector<int> clearSlots;                                    // slots zeroed
    std::vector<std::pair<int, std::array<uint8_t, 2>>> lockPairs;  // lock map pair i
    int recordings = 0;  // whole recordings written into the first N kept entries, in table order
    RecordingSpec recording;
    int64_t truncateTo = -1;                // shorten the image to this many bytes at the end
    std::map<int, RecordingDamage> damage;  // by recording number (0 = the first recording)
    // Writes the recorder's GPS log (the fixes of every recording) into the last kept entry
    // that no recording uses, renamed kGpsLogName.
    bool gpsLog = false;
};

// 8-byte base name and 3-byte extension of the GPS log's table entry (it begins with 'P', as the
// recorder's entries do).
inline constexpr char kGpsLogName[] = "PGPS_LOGDAT";

// Writes the image. Returns an empty string, or what went wrong.
std::string BuildCardImage(const std::string& path, const CardImageSpec& spec);

}  // namespace qrn::recsim
