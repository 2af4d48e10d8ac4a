#pragma once
// One selected group of recordings for a card job, as the group list or the backup dialog
// fills it, and the event codes that choose the job.
#include <cstdint>
#include <string>

namespace qrn {

enum class JobEvent : int32_t {
    kNone = 0,
    kBackupByGroup = 4,  // backup to AVI files
    kDeleteByGroup = 6,
    kUnlockByGroup = 7,
    kRepairByGroup = 8,
    kKmlByGroup = 9,
    kKmlByGpsLog = 10,
};

// The worker's own names for the event codes it is given.
inline constexpr int32_t AVI_EVENT_NONE = static_cast<int32_t>(JobEvent::kNone);
inline constexpr int32_t AVI_EVENT_RECORD_BY_GROUP = static_cast<int32_t>(JobEvent::kBackupByGroup);
inline constexpr int32_t AVI_EVENT_DELETE_BY_GROUP = static_cast<int32_t>(JobEvent::kDeleteByGroup);
inline constexpr int32_t AVI_EVENT_UNLOCK_BY_GROUP = static_cast<int32_t>(JobEvent::kUnlockByGroup);
inline constexpr int32_t AVI_EVENT_REPAIR_BY_GROUP = static_cast<int32_t>(JobEvent::kRepairByGroup);
inline constexpr int32_t AVI_EVENT_KML_BY_GROUP = static_cast<int32_t>(JobEvent::kKmlByGroup);
inline constexpr int32_t AVI_EVENT_KML_BY_GPSLOG = static_cast<int32_t>(JobEvent::kKmlByGpsLog);

// The backup's choice for two-camera recordings. The backup dialog passes kFromDialog, which
// keeps both cameras as kBothChannels does.
enum class SplitMode : int32_t { kFromDialog = 0, kLeftChannel = 1, kRightChannel = 2, kBothChannels = 3 };

struct JobGroup {
    // The group's first recording's position among the kept entries of the card's recording
    // table (the catalogue entry's table slot); it also selects the recording's lock-map pair.
    int32_t tableSlot = 0;
    // The timeline index of the repaired recording (the dialog's repair rows); 0 otherwise.
    int32_t repairedIndex = 0;
    // Recordings of the job list that precede the group, and how many it covers. The jobs
    // that walk the list count both down as they go, so a record is used once.
    int32_t skip = 0;
    int32_t take = 0;
    // Base name of the backup and KML files, or the target folder (ending in '/') of the GPS
    // log export. UTF-8.
    std::string outputPath;
    // The KML placemark's name and description.
    std::string displayName;
};

}  // namespace qrn
