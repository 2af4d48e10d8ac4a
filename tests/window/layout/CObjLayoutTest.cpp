#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "LayoutTestSupport.h"
#include "base/Trace.h"
#include "window/layout/CObjLayout.h"
#include "window/layout/SkinBitmapIds.h"
#include "window/services/ControlIds.h"

namespace qrn::window {
namespace {

using test::kLargeScreen;
using test::LayoutFixture;

struct ViewCase {
    const char* name;
    ViewSize view;
    Size window;
    Rect video;
    Rect list;  // empty: hidden
    Rect grid;  // empty: hidden
    Rect slider;
    Rect progressBar;
    Rect stopButton;
    Rect closeButton;
    std::array<int, 5> columns;
    std::vector<int32_t> sliderBitmaps;
};

void ExpectLayout(const LayoutFixture& f, const ViewCase& c) {
    const Rect window = f.services.WindowRect();
    EXPECT_EQ((Size{window.Width(), window.Height()}), c.window);
    EXPECT_EQ(f.ControlRect(kIdVideoFirst), c.video);
    EXPECT_EQ(f.ControlRect(kIdVideoSecond), c.video);
    EXPECT_EQ(f.Shown(kIdGroupList), !c.list.IsEmpty());
    EXPECT_EQ(f.Shown(kIdGrid), !c.grid.IsEmpty());
    if (!c.list.IsEmpty()) {
        EXPECT_EQ(f.ControlRect(kIdGroupList), c.list);
    }
    if (!c.grid.IsEmpty()) {
        EXPECT_EQ(f.ControlRect(kIdGrid), c.grid);
    }
    EXPECT_EQ(f.ControlRect(kIdPositionSlider), c.slider);
    EXPECT_EQ(f.ControlRect(kIdProgressBar), c.progressBar);
    EXPECT_EQ(f.ControlRect(kIdStop), c.stopButton);
    EXPECT_EQ(f.ControlRect(kIdClose), c.closeButton);
    const auto& widths = f.services.Control(kIdGroupList).columnWidths;
    for (int column = 0; column < 5; ++column) EXPECT_EQ(widths.at(column), c.columns.at(column)) << column;
    std::vector<int32_t> sliderBitmaps;
    for (const SkinBitmap& bitmap : f.services.Control(kIdPositionSlider).bitmaps)
        sliderBitmaps.push_back(bitmap.resource);
    EXPECT_EQ(sliderBitmaps, c.sliderBitmaps);
    // The volume control sits at the same offsets from the bottom edge in every size.
    EXPECT_EQ(f.ControlRect(kIdVolumeIcon), Rect::FromSize(540, window.Height() - 26, 16, 16));
    EXPECT_EQ(f.ControlRect(kIdVolumeSlider), Rect::FromSize(560, window.Height() - 25, 100, 13));
}

// The small size at start, then medium and large, on a screen where everything fits. The
// buttons' art is 24 x 24 per state.
TEST(CObjLayoutTest, EachViewSizeOnALargeScreen) {
    const std::vector<ViewCase> cases = {
        {"small",
         ViewSize::kSmall,
         {936, 752},
         {8, 38, 648, 398},
         {8, 409, 648, 696},
         {648, 38, 928, 696},
         {8, 398, 648, 409},
         {8, 378, 648, 398},
         {744, 720, 768, 744},
         {876, 1, 900, 25},
         {111, 101, 181, 121, 121},
         {kBitmapSliderChannel640, kBitmapSliderThumb640}},
        {"medium",
         ViewSize::kMedium,
         {1148, 752},
         {8, 38, 856, 518},
         {8, 529, 856, 696},
         {856, 38, 1136, 696},
         {8, 518, 856, 529},
         {8, 498, 856, 518},
         {744, 720, 768, 744},
         {1088, 1, 1112, 25},
         {153, 143, 223, 163, 163},
         {kBitmapSliderChannel848, kBitmapSliderThumb848}},
        {"large",
         ViewSize::kLarge,
         {1280, 815},
         {0, 36, 1280, 756},
         {},
         {},
         {0, 756, 1280, 767},
         {1, 736, 1279, 756},
         {744, 783, 768, 807},
         {1220, 1, 1244, 25},
         {153, 143, 223, 163, 163},  // kept from the medium size: the hidden list is not resized
         {kBitmapSliderChannel1280, kBitmapSliderThumb1280}},
    };
    LayoutFixture f(kLargeScreen);
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        f.layout->ChangeViewSize(c.view);
        ExpectLayout(f, c);
        EXPECT_FALSE(f.services.UpdatesLocked());
    }
    // And back to the start.
    f.layout->ChangeViewSize(ViewSize::kSmall);
    ExpectLayout(f, cases[0]);
}

TEST(CObjLayoutTest, InitialisationSetsUpTheWindow) {
    TraceCapture traces;
    LayoutFixture f(Rect{1920, 0, 3840, 1080});  // a second screen, right of the first

    EXPECT_EQ(f.services.WindowTitle(), "QRNPlayer");
    EXPECT_EQ(f.services.WindowRect(), (Rect{1920, 0, 1920 + 936, 752}));
    EXPECT_EQ(f.services.WindowCorners(), (Size{11, 11}));
    ASSERT_TRUE(f.services.WindowBackground().has_value());
    EXPECT_EQ(*f.services.WindowBackground(), (SkinBitmap{kBitmapBackground, {}}));

    const test::FakeControl& progress = f.services.Control(kIdProgressBar);
    EXPECT_EQ(progress.range, std::make_pair(0, 100));
    EXPECT_EQ(progress.value, 0);
    EXPECT_EQ(progress.shown, false);
    EXPECT_EQ(progress.colours.at(ColourRole::kBar), Colour::FromBgr(0x3F1B16));
    EXPECT_EQ(progress.colours.at(ColourRole::kBar), (Colour{0x16, 0x1B, 0x3F}));
    EXPECT_EQ(progress.colours.at(ColourRole::kTextOnBar), (Colour{255, 255, 255}));
    const test::FakeControl& list = f.services.Control(kIdGroupList);
    EXPECT_EQ(list.colours.at(ColourRole::kLockedBackground), (Colour{0xFF, 0xFF, 0xCC}));
    EXPECT_EQ(list.colours.at(ColourRole::kDamagedBackground), (Colour{0xFF, 0xCC, 0xCC}));
    EXPECT_EQ(list.colours.at(ColourRole::kBackground), (Colour{255, 255, 255}));

    // The buttons of the skin's table are shown with their faces; the GPS panel's unit buttons
    // and the docking toggles are placed but left to their owners.
    EXPECT_EQ(f.services.Control(kIdOpen).bitmaps, test::Face(kBitmapOpen));
    EXPECT_EQ(f.services.Control(kIdPlayPause).bitmaps, test::Face(kBitmapPlay));
    EXPECT_EQ(f.services.Control(kIdSlow).bitmaps, test::Face(kBitmapBack));
    EXPECT_EQ(f.services.Control(kIdMinimise).bitmaps, test::Face(kBitmapMinimise));
    for (const int32_t id : {kIdOpen, kIdStop, kIdPlayPause, kIdViewLarge, kIdDelete, kIdRepeat, kIdClose})
        EXPECT_TRUE(f.Shown(id)) << id;
    for (const int32_t id : {kIdSpeedMph, kIdSpeedKmh, kIdDockMap, kIdDockGSensor})
        EXPECT_FALSE(f.Shown(id)) << id;
    EXPECT_EQ(f.services.Control(kIdUnusedSkinControl).shown, false);

    // Tooltips: nothing plays and repeat is off.
    EXPECT_EQ(f.services.Control(kIdPlayPause).toolTip, "Play");
    EXPECT_EQ(f.services.Control(kIdRepeat).toolTip, "On repeat");
    EXPECT_EQ(f.services.Control(kIdKml).toolTip, "KML");
    EXPECT_EQ(f.services.Control(kIdRotation).toolTip, "Rotation 180\u00B0");
    EXPECT_EQ(f.services.Control(kIdViewSmall).toolTip, "small size display");

    EXPECT_TRUE(traces.Contains("YQPLAYDlgUI Width=936 Height=752 right=2856 left=1920 top=0 bottom=752\n"));
    EXPECT_FALSE(f.layout->CompactGraph());
}

// Buttons are as wide as one state of their strip; the GPS panel's pair takes its size from the
// small button art whatever its own face; art the toolkit lacks leaves a usable default.
TEST(CObjLayoutTest, ButtonsTakeTheirSizeFromTheirArt) {
    test::FakeWindowServices services;
    services.SetScreen(kLargeScreen);
    services.SetArtSize(kBitmapStop, Size{128, 30});
    services.SetArtSize(kBitmapSmallButton, Size{64, 14});
    services.SetArtSize(kBitmapOpen, std::nullopt);
    CObjLayout layout(services, {});
    layout.Initialise();

    EXPECT_EQ(services.Control(kIdStop).rect, Rect::FromSize(744, 720, 32, 30));
    EXPECT_EQ(services.Control(kIdSpeedMph).rect, Rect::FromSize(710, 19, 16, 14));
    EXPECT_EQ(services.Control(kIdSpeedKmh).rect, Rect::FromSize(710, 19, 16, 14));
    EXPECT_EQ(services.Control(kIdOpen).rect, Rect::FromSize(154, 720, 24, 24));
}

struct ScreenCase {
    const char* name;
    Rect screen;
    Size window;
    bool compact;
};

TEST(CObjLayoutTest, ScreenAdaptationChoosesTheWindowHeight) {
    const std::vector<ScreenCase> cases = {
        {"1024 x 768", {0, 0, 1024, 768}, {936, 736}, true},
        {"1366 x 768", {0, 0, 1366, 768}, {936, 736}, false},
        {"1280 x 720", {0, 0, 1280, 720}, {936, 568}, false},
        {"800 x 600", {0, 0, 800, 600}, {936, 568}, false},
        {"1280 x 800", {0, 0, 1280, 800}, {936, 752}, false},
        {"1920 x 1080", kLargeScreen, {936, 752}, false},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutFixture f(c.screen);
        const Rect window = f.services.WindowRect();
        EXPECT_EQ((Size{window.Width(), window.Height()}), c.window);
        EXPECT_EQ(f.layout->CompactGraph(), c.compact);
        // The group list takes what the window's height leaves above the button row.
        EXPECT_EQ(f.ControlRect(kIdGroupList).bottom, c.window.height - 56);
        EXPECT_EQ(f.ControlRect(kIdGrid).bottom, c.window.height - 56);
        EXPECT_EQ(f.ControlRect(kIdStop).top, 720 + c.window.height - 752);
    }
}

// On the compact screen the small and medium windows are 736 high; the medium and large windows,
// wider than the screen, keep their left edge (and the large one its top) on it.
TEST(CObjLayoutTest, EachViewSizeOnA1024x768Screen) {
    struct Case {
        ViewSize view;
        Rect window;
        Rect list;
    };
    const std::vector<Case> cases = {
        {ViewSize::kMedium, {0, 0, 1148, 736}, {8, 529, 856, 680}},
        {ViewSize::kLarge, {0, 0, 1280, 815}, {}},
        {ViewSize::kSmall, {0, 0, 936, 736}, {8, 409, 648, 680}},
    };
    LayoutFixture f(Rect{0, 0, 1024, 768});
    EXPECT_EQ(f.services.WindowRect(), (Rect{0, 0, 936, 736}));
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.view));
        f.layout->ChangeViewSize(c.view);
        EXPECT_EQ(f.services.WindowRect(), c.window);
        EXPECT_EQ(f.Shown(kIdGroupList), !c.list.IsEmpty());
        if (!c.list.IsEmpty()) {
            EXPECT_EQ(f.ControlRect(kIdGroupList), c.list);
        }
        EXPECT_EQ(f.ControlRect(kIdStop).bottom, c.window.Height() - 8);
        EXPECT_TRUE(f.layout->CompactGraph());
    }
}

TEST(CObjLayoutTest, TheWindowIsMovedBackOntoItsScreen) {
    LayoutFixture f(Rect{0, 0, 1280, 1024});
    // Dragged towards the bottom-right corner, then made larger.
    f.services.SetWindowRect(Rect::FromSize(600, 500, 936, 752));
    f.layout->ChangeViewSize(ViewSize::kMedium);
    EXPECT_EQ(f.services.WindowRect(), Rect::FromSize(1280 - 1148, 1024 - 32 - 752, 1148, 752));
    // Too large for the screen: the top-left corner stays on it.
    f.layout->ChangeViewSize(ViewSize::kLarge);
    EXPECT_EQ(f.services.WindowRect(), Rect::FromSize(0, 1024 - 32 - 815, 1280, 815));
    EXPECT_EQ(f.services.WindowRect(), Rect::FromSize(0, 177, 1280, 815));

    // Very wide screens (several monitors as one) are left alone.
    LayoutFixture wide(Rect{0, 0, 3840, 1080});
    wide.services.SetWindowRect(Rect::FromSize(3500, 900, 936, 752));
    wide.layout->Apply(false);
    EXPECT_EQ(wide.services.WindowRect(), Rect::FromSize(3500, 900, 936, 752));
}

// Without the group list the video moves to the frame's edge and the window ends under the
// slider and the button row.
TEST(CObjLayoutTest, WithoutTheGroupList) {
    LayoutFixture f(kLargeScreen);
    f.layout->SetFileListVisible(false);
    EXPECT_FALSE(f.Shown(kIdGroupList));
    EXPECT_EQ(f.ControlRect(kIdVideoFirst), Rect::FromSize(1, 36, 640, 360));
    EXPECT_EQ(f.services.WindowRect().Height(), 396 + 11 + 48);
    EXPECT_EQ(f.ControlRect(kIdGrid), (Rect{641, 36, 641 + 292, 455 - 84}));
}

TEST(CObjLayoutTest, GroupListColumnWidths) {
    EXPECT_EQ(CiFileList::ColumnWidths(kUiSet, 848), (std::array<int, 5>{153, 143, 223, 163, 163}));
    EXPECT_EQ(CiFileList::ColumnWidths(kUiSet, 640), (std::array<int, 5>{111, 101, 181, 121, 121}));
    // The share is whole pixels: 386 leaves none, 387 one pixel each.
    EXPECT_EQ(CiFileList::ColumnWidths(kUiSet, 386), (std::array<int, 5>{60, 50, 130, 70, 70}));
    EXPECT_EQ(CiFileList::ColumnWidths(kUiSet, 387), (std::array<int, 5>{61, 51, 131, 71, 71}));
}

TEST(CObjLayoutTest, TheGridIsFilledAgainOnlyWhenItsHeightChanges) {
    LayoutFixture f(kLargeScreen);
    EXPECT_EQ(f.filler.refills, 1);
    f.layout->ChangeViewSize(ViewSize::kMedium);  // same column height
    f.layout->Apply(false);
    EXPECT_EQ(f.filler.refills, 1);
    f.layout->SetPanelOpen(kIdMapWindow, true);  // the map takes the column's top
    EXPECT_EQ(f.filler.refills, 2);
}

TEST(CObjLayoutTest, ALargerVideoIsPlacedWithUpdatesLocked) {
    LayoutFixture f(kLargeScreen);
    f.services.ClearLog();
    f.layout->ChangeViewSize(ViewSize::kMedium);
    const auto& log = f.services.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "LockWindowUpdates 1");
    const auto unlock = std::find(log.begin(), log.end(), "LockWindowUpdates 0");
    ASSERT_NE(unlock, log.end());
    EXPECT_LT(std::find(log.begin(), log.end(), "MoveControl 1078 8,38,856,518"), unlock);
    EXPECT_LT(std::find(log.begin(), log.end(), "MoveWindow 0,0,1148,752"), unlock);

    // Nothing changed in size: no lock, the video is not moved again.
    f.services.ClearLog();
    f.layout->Apply(false);
    EXPECT_EQ(std::count(log.begin(), log.end(), "LockWindowUpdates 1"), 0);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.rfind("MoveControl 1078 ", 0) == 0; }),
              0);
}

TEST(CObjLayoutTest, PlayingAndRepeatFaces) {
    LayoutFixture f(kLargeScreen);
    f.layout->ShowPlaying(true);
    EXPECT_EQ(f.services.Control(kIdPlayPause).bitmaps, test::Face(kBitmapPause));
    EXPECT_EQ(f.services.Control(kIdPlayPause).toolTip, "Pause");
    f.layout->ShowRepeat(true);
    EXPECT_EQ(f.services.Control(kIdRepeat).toolTip, "Off repeat");
    // A view size change keeps both.
    f.layout->ChangeViewSize(ViewSize::kLarge);
    EXPECT_EQ(f.services.Control(kIdPlayPause).bitmaps, test::Face(kBitmapPause));
    f.layout->ShowPlaying(false);
    EXPECT_EQ(f.services.Control(kIdPlayPause).bitmaps, test::Face(kBitmapPlay));
    EXPECT_EQ(f.services.Control(kIdPlayPause).toolTip, "Play");
}

TEST(CObjLayoutTest, ReTextSetsEveryTooltipInTheNewLanguage) {
    constexpr uint16_t kGerman = 1031;
    LayoutFixture f(kLargeScreen);
    f.layout->ShowPlaying(true);
    f.services.OverrideText(kGerman, 109, "Stopp");
    f.services.OverrideText(kGerman, 107, "Pause (de)");
    f.services.OverrideText(kGerman, 148, "Drehung");
    f.services.OverrideText(kGerman, 32796, "Große Anzeige");
    f.services.SetLanguage(kGerman);
    f.services.ClearLog();

    f.layout->ReText();

    std::set<int32_t> retexted;
    for (const std::string& line : f.services.Log()) {
        ASSERT_EQ(line.rfind("SetToolTip ", 0), 0u) << line;
        retexted.insert(std::stoi(line.substr(11)));
    }
    const std::set<int32_t> everyTooltip = {
        kIdOpen,      kIdPlayPause, kIdStop,   kIdFast,     kIdSlow,  kIdSnapshot,  kIdSave,
        kIdToolbox,   kIdDelete,    kIdUnlock, kIdGSensor,  kIdMap,   kIdViewLarge, kIdViewMedium,
        kIdViewSmall, kIdRepair,    kIdKml,    kIdRotation, kIdRepeat};
    EXPECT_EQ(retexted, everyTooltip);
    EXPECT_EQ(f.services.Control(kIdStop).toolTip, "Stopp");
    EXPECT_EQ(f.services.Control(kIdPlayPause).toolTip, "Pause (de)");  // still playing
    EXPECT_EQ(f.services.Control(kIdRotation).toolTip, "Drehung 180\u00B0");
    EXPECT_EQ(f.services.Control(kIdViewLarge).toolTip, "Große Anzeige");
    EXPECT_EQ(f.services.Control(kIdKml).toolTip, "KML");
}

}  // namespace
}  // namespace qrn::window
