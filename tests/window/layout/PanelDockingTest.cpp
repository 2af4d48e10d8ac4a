// The map and G-sensor panels in the layout: placed while their windows are open, docked or
// floating by the docking toggles, and the large size's own rules.
#include <gtest/gtest.h>

#include "LayoutTestSupport.h"
#include "window/layout/CObjLayout.h"
#include "window/layout/SkinBitmapIds.h"
#include "window/services/ControlIds.h"

namespace qrn::window {
namespace {

using test::kLargeScreen;
using test::LayoutFixture;

TEST(PanelDockingTest, ClosedPanelsTakeNoRoom) {
    LayoutFixture f(kLargeScreen);
    EXPECT_FALSE(f.services.HasControl(kIdMapWindow));
    EXPECT_FALSE(f.services.HasControl(kIdGSensorWindow));
    EXPECT_EQ(f.ControlRect(kIdPositionSlider), (Rect{8, 398, 648, 409}));
    // A toggle for a panel that is not open changes nothing.
    f.services.ClearLog();
    EXPECT_FALSE(f.layout->ToggleDocking(kIdGSensorWindow));
    EXPECT_FALSE(f.layout->ToggleDocking(4242));
    EXPECT_TRUE(f.services.Log().empty());
}

struct DockCase {
    const char* name;
    ViewSize view;
    Rect docked;  // client coordinates, under the video
    Rect slider;  // under the docked panel
    Rect list;
    Rect floating;  // screen coordinates, where the panel stood
};

TEST(PanelDockingTest, GSensorPanelDocksUnderTheVideoAndFloatsWhereItStood) {
    const std::vector<DockCase> cases = {
        {"small",
         ViewSize::kSmall,
         {8, 398, 648, 568},
         {8, 568, 648, 579},
         {8, 579, 648, 696},
         Rect::FromSize(100 + 8, 50 + 398, 640, 170)},
        {"medium",
         ViewSize::kMedium,
         {8, 518, 856, 688},
         {8, 688, 856, 699},
         {8, 699, 856, 771},
         Rect::FromSize(100 + 8, 50 + 518, 848, 170)},
    };
    for (const DockCase& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutFixture f(kLargeScreen);
        f.services.SetWindowRect(Rect::FromSize(100, 50, 936, 752));
        f.layout->ChangeViewSize(c.view);
        f.layout->SetPanelOpen(kIdGSensorWindow, true);

        EXPECT_EQ(f.services.Control(kIdGSensorWindow).docked, true);
        EXPECT_EQ(f.ControlRect(kIdGSensorWindow), c.docked);
        EXPECT_EQ(f.ControlRect(kIdPositionSlider), c.slider);
        EXPECT_EQ(f.ControlRect(kIdGroupList), c.list);
        EXPECT_EQ(f.services.WindowRect().Height(), c.list.bottom + 56);
        EXPECT_TRUE(f.Shown(kIdGSensorWindow));
        EXPECT_TRUE(f.Shown(kIdDockGSensor));
        EXPECT_EQ(f.services.Control(kIdDockGSensor).bitmaps, test::Face(kBitmapPanelDocked));

        const Rect window = f.services.WindowRect();
        EXPECT_TRUE(f.layout->ToggleDocking(kIdGSensorWindow));
        EXPECT_EQ(f.services.Control(kIdGSensorWindow).docked, false);
        EXPECT_EQ(
            f.ControlRect(kIdGSensorWindow),
            Rect::FromSize(window.left + c.docked.left, window.top + c.docked.top, c.docked.Width(), 170));
        EXPECT_EQ(f.ControlRect(kIdGSensorWindow), c.floating);
        EXPECT_EQ(f.services.Control(kIdDockGSensor).bitmaps, test::Face(kBitmapPanelFloating));
        // The room it took is given back.
        EXPECT_EQ(f.ControlRect(kIdPositionSlider).top, c.docked.top);

        // The panel's toggle button does the same.
        EXPECT_TRUE(f.layout->ToggleDocking(kIdDockGSensor));
        EXPECT_EQ(f.services.Control(kIdGSensorWindow).docked, true);
        EXPECT_EQ(f.ControlRect(kIdGSensorWindow), c.docked);
        EXPECT_EQ(f.ControlRect(kIdPositionSlider), c.slider);
    }
}

TEST(PanelDockingTest, MapPanelBesideTheVideoTakesTheGridsTop) {
    const std::vector<DockCase> cases = {
        {"small", ViewSize::kSmall, {648, 38, 928, 318}, {}, {}, {800, 8, 1100, 308}},
        {"medium", ViewSize::kMedium, {856, 38, 1136, 318}, {}, {}, {800, 8, 1100, 308}},
    };
    for (const DockCase& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutFixture f(kLargeScreen);
        f.layout->ChangeViewSize(c.view);
        f.layout->SetPanelOpen(kIdMapWindow, true);
        EXPECT_EQ(f.services.Control(kIdMapWindow).docked, true);
        EXPECT_EQ(f.ControlRect(kIdMapWindow), c.docked);
        EXPECT_EQ(f.ControlRect(kIdMapWindow).Width(), 280);
        EXPECT_EQ(f.ControlRect(kIdGrid).top, c.docked.bottom);
        EXPECT_TRUE(f.Shown(kIdDockMap));

        EXPECT_TRUE(f.layout->ToggleDocking(kIdMapWindow));
        EXPECT_EQ(f.services.Control(kIdMapWindow).docked, false);
        EXPECT_EQ(f.ControlRect(kIdMapWindow), c.floating);
        EXPECT_EQ(f.ControlRect(kIdGrid).top, 38);

        // Closing the map gives the column back and hides its toggle.
        EXPECT_TRUE(f.layout->ToggleDocking(kIdMapWindow));
        f.layout->SetPanelOpen(kIdMapWindow, false);
        EXPECT_EQ(f.ControlRect(kIdGrid).top, 38);
        EXPECT_FALSE(f.Shown(kIdDockMap));
    }
}

TEST(PanelDockingTest, LargeSizeIgnoresTheTogglesAndHasItsOwnPlaces) {
    LayoutFixture f(kLargeScreen);
    f.services.SetWindowRect(Rect::FromSize(100, 50, 936, 752));
    f.layout->SetPanelOpen(kIdMapWindow, true);
    f.layout->SetPanelOpen(kIdGSensorWindow, true);
    f.layout->ChangeViewSize(ViewSize::kLarge);

    // The map is a box over the video's right side; the G-sensor graph floats where it was
    // docked, the window having no room for it.
    EXPECT_EQ(f.services.Control(kIdMapWindow).docked, true);
    EXPECT_EQ(f.ControlRect(kIdMapWindow), Rect::FromSize(1280 - 300, 100, 290, 310));
    EXPECT_EQ(f.services.Control(kIdGSensorWindow).docked, false);
    EXPECT_EQ(f.ControlRect(kIdGSensorWindow), Rect::FromSize(100 + 8, 50 + 398, 640, 170));
    EXPECT_EQ(f.services.WindowRect().Height(), 815);
    EXPECT_FALSE(f.Shown(kIdDockMap));
    EXPECT_FALSE(f.Shown(kIdDockGSensor));

    f.services.ClearLog();
    EXPECT_FALSE(f.layout->ToggleDocking(kIdMapWindow));
    EXPECT_FALSE(f.layout->ToggleDocking(kIdGSensorWindow));
    EXPECT_TRUE(f.services.Log().empty());

    // Back to a smaller size, the G-sensor graph docks again.
    f.layout->ChangeViewSize(ViewSize::kMedium);
    EXPECT_EQ(f.services.Control(kIdGSensorWindow).docked, true);
    EXPECT_EQ(f.ControlRect(kIdGSensorWindow), (Rect{8, 518, 856, 688}));
    EXPECT_EQ(f.ControlRect(kIdMapWindow), (Rect{856, 38, 1136, 318}));
}

}  // namespace
}  // namespace qrn::window
