#pragma once
// The ids of the main window's controls and commands. They bind whatever toolkit draws the
// window: the window logic addresses every control by these numbers.
#include <cstdint>

namespace qrn::window {

enum ControlId : int32_t {
    kIdStop = 1001,
    kIdPlayPause = 1002,
    kIdSave = 1003,
    kIdSnapshot = 1004,
    kIdProgressBar = 1010,
    kIdClose = 1011,
    kIdToolbox = 1014,
    kIdMinimise = 1015,
    kIdGrid = 1033,
    kIdGroupList = 1034,
    kIdVideoFirst = 1078,
    kIdVideoSecond = 1079,
    kIdPositionSlider = 1088,
    kIdVolumeSlider = 1090,
    kIdVolumeIcon = 1091,
    kIdSlow = 1095,
    kIdFast = 1096,
    kIdDelete = 1112,
    kIdUnlock = 1113,
    kIdGSensor = 1114,
    kIdMap = 1115,
    kIdViewLarge = 1116,
    kIdViewMedium = 1117,
    kIdViewSmall = 1118,
    kIdSpeedMph = 1119,
    kIdSpeedKmh = 1120,
    kIdRepair = 1121,
    kIdDockMap = 1122,
    kIdDockGSensor = 1123,
    kIdKml = 1124,
    kIdRotation = 1125,
    kIdRepeat = 1126,
    // A control of the window's template that the skin does not use; it stays hidden.
    kIdUnusedSkinControl = 1136,
    kIdOpen = 32786,
};

// The panel windows, by their template numbers (also the values of the docking toggle
// notification).
enum PanelId : int32_t {
    kIdMapWindow = 165,
    kIdGSensorWindow = 183,
};

// The first and last of the skin buttons created hidden at start; the skin shows those it uses.
constexpr int32_t kFirstHiddenSkinButton = kIdDelete;
constexpr int32_t kLastHiddenSkinButton = kIdRepeat;

}  // namespace qrn::window
