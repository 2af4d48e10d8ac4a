#pragma once
// Ids of the string-table texts the core hands to its front ends (in notifications and results)
// and that qrn prints. The core never holds the English itself: a front end looks the id up in
// the StringTable of the user's language.
#include <cstdint>

namespace qrn {

inline constexpr int32_t kTextWarning = 147;             // the caption of warning boxes
inline constexpr int32_t kTextLockedSuffix = 174;        // " -Locked" after a group's number
inline constexpr int32_t kTextDamagedSuffix = 175;       // " -Damaged" after a group's number
inline constexpr int32_t kTextNoVideoData = 302;         // a source with nothing to list
inline constexpr int32_t kTextCardLocked = 328;          // a card job failed: the card is write-protected
inline constexpr int32_t kTextDiskCapacity = 353;        // a backup file could not be written
inline constexpr int32_t kTextSnapshotNotSaved = 40001;  // "%s": the file name
inline constexpr int32_t kTextWrongPassword = 40020;     // the card refused the password
inline constexpr int32_t kTextCardTooSmall = 40021;      // a card of 2 GiB or less

}  // namespace qrn
