#pragma once
// The numbers of the skin's built-in bitmaps. The toolkit layer draws the art behind each number;
// the window logic only chooses numbers (and, through SkinBitmaps, replacement files).
#include <cstdint>

namespace qrn::window {

enum SkinBitmapId : int32_t {
    kBitmapBackground = 148,  // the main window's background
    kBitmapStop = 149,
    kBitmapExit = 151,
    kBitmapPause = 152,  // the play/pause button while playback runs
    kBitmapPlay = 153,   // ... and while it is paused
    kBitmapSave = 154,
    kBitmapMinimise = 155,
    kBitmapNext = 159,
    kBitmapBack = 160,
    kBitmapToolbox = 161,
    kBitmapOpen = 162,
    kBitmapDelete = 189,
    kBitmapSmallButton = 224,  // sizes the two small four-state buttons
    kBitmapPanelFloating = 257,
    kBitmapPanelDocked = 258,
    // The position slider's channel and thumb for each video width.
    kBitmapSliderChannel640 = 341,
    kBitmapSliderChannel848 = 342,
    kBitmapSliderChannel1280 = 343,
    kBitmapSliderThumb640 = 344,
    kBitmapSliderThumb848 = 345,
    kBitmapSliderThumb1280 = 346,
    kBitmapSnapshot = 1005,
    // Our own art for the buttons that have no number of their own.
    kBitmapUnlock = 601,
    kBitmapGSensor = 602,
    kBitmapMap = 603,
    kBitmapViewLarge = 604,
    kBitmapViewMedium = 605,
    kBitmapViewSmall = 606,
    kBitmapSpeedMph = 607,
    kBitmapSpeedKmh = 608,
    kBitmapRepair = 609,
    kBitmapKml = 610,
    kBitmapRotation = 611,
    kBitmapRepeat = 612,
    kBitmapVolume = 613,
};

}  // namespace qrn::window
