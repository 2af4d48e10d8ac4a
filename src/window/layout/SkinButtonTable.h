#pragma once
// Which skinned button the layout places where, with which face, in which group.
#include <cstdint>
#include <vector>

#include "window/layout/UiSet.h"

namespace qrn::window {

struct SkinButton {
    enum class Group {
        kWindow,      // close and minimise
        kViewSizes,   // large, medium, small
        kPlayback,    // slow, stop, play/pause, fast
        kSource,      // open, snapshot, save, repeat, toolbox
        kFurther,     // group jobs, panels, rotation and the docking toggles
        kSpeedUnits,  // the GPS panel's two unit buttons, outside the groups
    };
    enum class Anchor { kBottomRow, kTopRight };

    int32_t id = 0;
    Group group = Group::kFurther;
    SkinPoint position;
    Anchor anchor = Anchor::kBottomRow;
    int32_t face = 0;
    // The bitmap that gives the size; 0: the face.
    int32_t sizedBy = 0;
    int states = 4;
    // Shown by the layout itself; the others are shown by whoever owns their state (the GPS
    // panel's unit buttons) or while their panel is open (the docking toggles).
    bool shownByLayout = true;
};

// Every button the layout places, in group order.
std::vector<SkinButton> SkinButtonTable(const UiSet& skin);

}  // namespace qrn::window
