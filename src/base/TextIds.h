#pragma once
// Ids of the string-table texts the core hands to its front ends (in notifications and results)
// and that qrn prints. The core never holds the English itself: a front end looks the id up in
// the StringTable of the user's language. Ids below 40000 are the recorder's own; from 40000 on
// they are this system's (resources/strings/1033.tsv says which range serves what).
#include <cstdint>

namespace qrn {

inline constexpr int32_t kTextWarning = 147;             // the caption of warning boxes
inline constexpr int32_t kTextLockedSuffix = 174;        // " -Locked" after a group's number
inline constexpr int32_t kTextDamagedSuffix = 175;       // " -Damaged" after a group's number
inline constexpr int32_t kTextNotFormatted = 301;        // not a recorder card
inline constexpr int32_t kTextNoVideoData = 302;         // a source with nothing to list
inline constexpr int32_t kTextMakeSureDisk = 314;        // "%c": the drive (StringTable::WithDrive)
inline constexpr int32_t kTextCardLocked = 328;          // a card job failed: the card is write-protected
inline constexpr int32_t kTextDiskCapacity = 353;        // a backup file could not be written
inline constexpr int32_t kTextNoPrivilege = 357;         // the device cannot be opened for writing
inline constexpr int32_t kTextSnapshotNotSaved = 40001;  // "%s": the file name

// The toolbox's messages.
inline constexpr int32_t kTextWrongPassword = 40002;
inline constexpr int32_t kTextCardTooSmall = 40003;  // a card of 2 GiB or less
inline constexpr int32_t kTextPasswordSet = 40004;
inline constexpr int32_t kTextEnterOldPassword = 40005;
inline constexpr int32_t kTextOldPasswordWrong = 40006;
inline constexpr int32_t kTextPasswordsDiffer = 40007;
inline constexpr int32_t kTextDeviceSettingDone = 40008;
inline constexpr int32_t kTextConfirmFirmware = 40009;
inline constexpr int32_t kTextPickFirmware = 40010;  // the firmware picker's title
inline constexpr int32_t kTextNotValidFile = 40011;
inline constexpr int32_t kTextFirmwareDone = 40012;
inline constexpr int32_t kTextMemoryAllocFailed = 40013;
inline constexpr int32_t kTextSpeedResult = 40014;  // "%s%d ... %s%d": 40015, read, 40016, write
inline constexpr int32_t kTextReadSpeed = 40015;
inline constexpr int32_t kTextWriteSpeed = 40016;
inline constexpr int32_t kTextConfirmFormat = 40017;
inline constexpr int32_t kTextConfirmRemoveFormat = 40018;
inline constexpr int32_t kTextFormatDone = 40019;
inline constexpr int32_t kTextRemoveFormatDone = 40020;
inline constexpr int32_t kTextRemoveFormatFailed = 40021;
inline constexpr int32_t kTextCurrentTimeZone = 40022;  // the %s of the next two
inline constexpr int32_t kTextTimeZoneEast = 40023;     // "%s GMT +%d"
inline constexpr int32_t kTextTimeZoneWest = 40024;     // "%s GMT %d"
inline constexpr int32_t kTextSettingFailed = 310;      // a preferences write failed

// qrn's own texts.
inline constexpr int32_t kTextAccessHint = 40050;  // "%s": the drive
inline constexpr int32_t kTextPasswordAccepted = 40051;
inline constexpr int32_t kTextSureToDelete = 351;
inline constexpr int32_t kTextSureToUnlock = 352;
inline constexpr int32_t kTextCardBusy = 40052;
inline constexpr int32_t kTextNothingWritten = 40053;  // a card command without --yes
inline constexpr int32_t kTextResolutionLine = 40054;  // "%s": 720P or VGA
inline constexpr int32_t kTextFrameRateLine = 40055;   // "%s": 30 or 15
inline constexpr int32_t kTextTvOutLine = 40056;       // "%s": PAL or NTSC
inline constexpr int32_t kTextMicrophoneLine = 40057;  // "%s": kTextOn or kTextOff
inline constexpr int32_t kTextGSensorLine = 40058;     // "%d,%d,%d": X, Y, Z
inline constexpr int32_t kTextNoDeviceSettings = 40059;
inline constexpr int32_t kTextTimeZoneLine = 40060;  // "%s": "GMT +8"
inline constexpr int32_t kTextNoTimeZone = 40061;
inline constexpr int32_t kTextFormatProgress = 40062;  // the progress bars' labels
inline constexpr int32_t kTextRemoveFormatProgress = 40063;
inline constexpr int32_t kTextSpeedTestProgress = 40064;

// The toolbox's captions run from 40100 (1033.tsv names each); its list choices:
inline constexpr int32_t kTextOn = 40136;
inline constexpr int32_t kTextOff = 40137;
inline constexpr int32_t kTextTimeZoneList = 40150;  // + the list position, 0 to 24

// The source dialog and the file pickers (a filter: name|patterns|..., only names translated).
inline constexpr int32_t kTextAddCardImage = 40200;
inline constexpr int32_t kTextDriveEntry = 40201;  // "%s — %.1f GB": the device, its size
inline constexpr int32_t kTextAviFilter = 40202;
inline constexpr int32_t kTextJpgFilter = 40203;
inline constexpr int32_t kTextBinFilter = 40204;

// The backup dialog's size estimate and a damaged recording's unknown end time.
inline constexpr int32_t kTextEstimateMiB = 40300;  // "%d  MB"
inline constexpr int32_t kTextEstimateUnknown = 40301;
inline constexpr int32_t kTextEstimateZero = 40302;
inline constexpr int32_t kTextEstimateOne = 40303;
inline constexpr int32_t kTextUnknownEndTime = 40304;

// The main window: the rotation tooltip ("%s 180°", %s text 148) and the accessible names of the
// close and minimise buttons.
inline constexpr int32_t kTextRotationTooltip = 40400;
inline constexpr int32_t kTextClose = 40401;
inline constexpr int32_t kTextMinimise = 40402;

}  // namespace qrn
