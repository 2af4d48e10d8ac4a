#pragma once
// The skin record compiled into the application: the main window's rectangles, colours, button
// positions and the defaults of the optional panels. Rectangles are {x, y, width, height} in
// pixels; colours are 0x00BBGGRR.
#include <array>
#include <cstdint>

namespace qrn::window {

struct SkinPoint {
    int32_t x = 0;
    int32_t y = 0;
};

struct SkinRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct SkinColourPair {
    uint32_t text = 0;
    uint32_t background = 0;
};

struct UiSet {
    // The GPS panel, the map and the preference handling at start are active.
    uint8_t optionalPanels = 0;
    // Map window shown at start when the preference is unset.
    uint8_t mapDefault = 0;
    // G-sensor window shown at start when the preference is unset.
    uint8_t m_bGsensorDef = 0;
    // 1: the position slider lies between the video area and the group list.
    uint8_t sliderRow = 0;
    // The main window; its height is adapted to the screen.
    SkinRect window;
    // The video area's origin (medium and small sizes) and the medium size.
    SkinRect video;
    int32_t barHeight = 0;  // the position slider's
    // Rectangles of the skin's own bars and panels.
    std::array<SkinRect, 5> barsAndPanels{};
    int32_t gSensorPanelHeight = 0;
    // Positions of the GPS panel and its direction indicator.
    std::array<int32_t, 7> gpsPanel{};

    uint32_t labelText = 0;  // the group list's and the window's labels
    SkinColourPair gridLabelColumn;
    SkinColourPair lockedCells;
    SkinColourPair damagedCells;
    uint32_t progressText = 0;       // over the background
    uint32_t progressTextOnBar = 0;  // over the bar
    uint32_t progressBar = 0;
    uint32_t progressBackground = 0;
    // Colours of the skin's own drawing.
    std::array<uint32_t, 4> drawingColours{};

    SkinPoint minimise;
    SkinPoint close;
    // The skinned buttons: a row along the bottom edge (y 720 in a 752-high window) and a pair
    // near the top. SkinButtonTable says which button takes which position.
    std::array<SkinPoint, 11> buttons{};

    // The group list's column widths at creation, and the base of the widths the layout sets.
    std::array<int32_t, 5> listColumnWidths{};
    std::array<int32_t, 5> listBaseWidths{};
};

inline constexpr UiSet kUiSet{
    .optionalPanels = 1,
    .mapDefault = 0,
    .m_bGsensorDef = 1,
    .sliderRow = 1,
    .window = {0, 0, 936, 752},
    .video = {8, 38, 848, 480},
    .barHeight = 11,
    .barsAndPanels =
        {{{9, 498, 845, 20}, {8, 526, 200, 100}, {8, 592, 848, 58}, {800, 8, 320, 240}, {8, 526, 848, 54}}},
    .gSensorPanelHeight = 170,
    .gpsPanel = {12, 36, 24, 658, 10, 27, 27},
    .labelText = 0,
    .gridLabelColumn = {0xFFFFFF, 0x808080},
    .lockedCells = {0, 0xCCFFFF},
    .damagedCells = {0, 0xCCCCFF},
    .progressText = 0,
    .progressTextOnBar = 0xFFFFFF,
    .progressBar = 0x3F1B16,
    .progressBackground = 0xFFFFFF,
    .drawingColours = {0x3F1B16, 0xFFFFFF, 0xC0C0C0, 0x281414},
    .minimise = {850, 1},
    .close = {876, 1},
    .buttons = {{{154, 720},
                 {744, 720},
                 {792, 720},
                 {816, 720},
                 {896, 720},
                 {872, 720},
                 {848, 720},
                 {710, 19},
                 {710, 19},
                 {768, 720},
                 {720, 720}}},
    .listColumnWidths = {180, 80, 172, 120, 120},
    .listBaseWidths = {60, 50, 130, 70, 70},
};

}  // namespace qrn::window
