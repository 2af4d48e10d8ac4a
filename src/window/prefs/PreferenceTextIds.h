#pragma once
// Ids of the string-table texts the preferences show.
#include <cstdint>

namespace qrn::window::prefs {

inline constexpr int32_t kTextWarningCaption = 147;  // "Warning"
inline constexpr int32_t kTextSettingFailed = 310;   // a preference could not be written
inline constexpr int32_t kTextSelectBackupFolder = 326;
inline constexpr int32_t kTextNoBackupFolder = 327;     // "... The backup task cannot be performed."
inline constexpr int32_t kTextFolderMissing = 328;      // the backup folder is gone
inline constexpr int32_t kTextBackupFolderTitle = 335;  // the folder picker's title

}  // namespace qrn::window::prefs
