/*
 * Builds the list of skinned buttons the layout places, in group order, with each one's control
 * id, group, position, anchor and face bitmap. The positions come from two sources. The skin's own
 * points serve the window buttons, the playback and file commands and the two speed-unit buttons.
 * Buttons the skin does not position get computed slots on the bottom row from Free. Callers get a
 * fresh vector on each call, so later changes to one list do not reach another.
 */
#include "window/layout/SkinButtonTable.h"

#include "window/layout/SkinBitmapIds.h"
#include "window/services/ControlIds.h"

namespace qrn::window {

namespace {

// The skin's button table gives the bottom row's playback and file commands and the GPS panel's
// pair near the top; these are the table's entries in order.
enum SkinPosition : std::size_t {
    // These values index UiSet::buttons, so their order must match that array's; in kUiSet, entry
    // 0 (open) is {154, 720} and entries 7 and 8 (the speed units) are both {710, 19}.
    kOpenPosition,
    kStopPosition,
    kFastPosition,
    kSnapshotPosition,
    kToolboxPosition,
    kSavePosition,
    kRepeatPosition,
    kMphPosition,
    kKmhPosition,
    kPlayPausePosition,
    kSlowPosition,
};

// The buttons the skin's table leaves out share the free stretch of the bottom row between the
// open button and the volume control, 24 pixels apart.
constexpr int kRowTop = 720;
constexpr int kFirstFreeLeft = 186;
constexpr int kStep = 24;
constexpr int kGap = 8;

// Each slot moves 24 pixels right, and each gap adds 8 more to separate clusters: Free(0, 0) is x
// 186, Free(3, 1) is 186 + 72 + 8 = 266, and Free(11, 4) is 186 + 264 + 32 = 482.
SkinPoint Free(int slot, int gaps) {
    return SkinPoint{kFirstFreeLeft + slot * kStep + gaps * kGap, kRowTop};
}

}  // namespace

std::vector<SkinButton> SkinButtonTable(const UiSet& skin) {
    using Group = SkinButton::Group;
    using Anchor = SkinButton::Anchor;
    // Entries are read by SkinPosition, so an UiSet with fewer than eleven points does not compile
    // with this code.
    const auto& at = skin.buttons;
    // Entries that pass no further fields keep the defaults: 4 states, sized by the face, shown by
    // the layout. The docking toggles keep sizedBy 0 and are left hidden. The speed-unit buttons
    // take their size from kBitmapSmallButton and are also left hidden. Within kFurther, the gap
    // count rises from 1 to 4 between clusters: G-sensor and map, rotation, the four group jobs,
    // then the two docking toggles.
    return {
        {kIdClose, Group::kWindow, skin.close, Anchor::kTopRight, kBitmapExit},
        {kIdMinimise, Group::kWindow, skin.minimise, Anchor::kTopRight, kBitmapMinimise},

        {kIdViewSmall, Group::kViewSizes, Free(0, 0), Anchor::kBottomRow, kBitmapViewSmall},
        {kIdViewMedium, Group::kViewSizes, Free(1, 0), Anchor::kBottomRow, kBitmapViewMedium},
        {kIdViewLarge, Group::kViewSizes, Free(2, 0), Anchor::kBottomRow, kBitmapViewLarge},

        {kIdSlow, Group::kPlayback, at[kSlowPosition], Anchor::kBottomRow, kBitmapBack},
        {kIdStop, Group::kPlayback, at[kStopPosition], Anchor::kBottomRow, kBitmapStop},
        // Nothing plays when the layout is built.
        {kIdPlayPause, Group::kPlayback, at[kPlayPausePosition], Anchor::kBottomRow, kBitmapPlay},
        {kIdFast, Group::kPlayback, at[kFastPosition], Anchor::kBottomRow, kBitmapNext},

        {kIdOpen, Group::kSource, at[kOpenPosition], Anchor::kBottomRow, kBitmapOpen},
        {kIdSnapshot, Group::kSource, at[kSnapshotPosition], Anchor::kBottomRow, kBitmapSnapshot},
        {kIdSave, Group::kSource, at[kSavePosition], Anchor::kBottomRow, kBitmapSave},
        {kIdRepeat, Group::kSource, at[kRepeatPosition], Anchor::kBottomRow, kBitmapRepeat},
        {kIdToolbox, Group::kSource, at[kToolboxPosition], Anchor::kBottomRow, kBitmapToolbox},

        {kIdGSensor, Group::kFurther, Free(3, 1), Anchor::kBottomRow, kBitmapGSensor},
        {kIdMap, Group::kFurther, Free(4, 1), Anchor::kBottomRow, kBitmapMap},
        {kIdRotation, Group::kFurther, Free(5, 2), Anchor::kBottomRow, kBitmapRotation},
        {kIdDelete, Group::kFurther, Free(6, 3), Anchor::kBottomRow, kBitmapDelete},
        {kIdUnlock, Group::kFurther, Free(7, 3), Anchor::kBottomRow, kBitmapUnlock},
        {kIdRepair, Group::kFurther, Free(8, 3), Anchor::kBottomRow, kBitmapRepair},
        {kIdKml, Group::kFurther, Free(9, 3), Anchor::kBottomRow, kBitmapKml},
        {kIdDockMap, Group::kFurther, Free(10, 4), Anchor::kBottomRow, kBitmapPanelDocked, 0, 4, false},
        {kIdDockGSensor, Group::kFurther, Free(11, 4), Anchor::kBottomRow, kBitmapPanelDocked, 0, 4, false},

        {kIdSpeedMph, Group::kSpeedUnits, at[kMphPosition], Anchor::kTopRight, kBitmapSpeedMph,
         kBitmapSmallButton, 4, false},
        {kIdSpeedKmh, Group::kSpeedUnits, at[kKmhPosition], Anchor::kTopRight, kBitmapSpeedKmh,
         kBitmapSmallButton, 4, false},
    };
}

}  // namespace qrn::window
