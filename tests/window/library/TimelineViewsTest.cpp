// The recording grid and the group list as the window logic fills them and moves their focus:
// what the rows show, scrolling, clicks and their guards, the engine's recording switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CatalogueTestSupport.h"
#include "TestSupport.h"
#include "TimelineViewsFakes.h"
#include "base/Trace.h"
#include "window/library/TimelineViews.h"
#include "window/services/ControlIds.h"

namespace qrn::window {
namespace {

using qrn::test::InfoSpec;
using qrn::test::MakeInfo;
using qrn::test::ScopedTimeZone;
using test::FakeHost;
using test::FakeServices;
using test::FakeSurface;

// A recording starting `second` seconds after 2026-12-01 08:00:00, 3 s long.
InfoSpec At(int second) {
    // Splits the offset into clock fields, e.g. At(103) gives hour 8, minute 1, second 43.
    InfoSpec spec;
    spec.start = {26,
                  12,
                  1,
                  static_cast<uint8_t>(8 + second / 3600),
                  static_cast<uint8_t>(second / 60 % 60),
                  static_cast<uint8_t>(second % 60)};
    return spec;
}
InfoSpec Locked(InfoSpec spec, uint8_t flags) {
    // Lock flags pass straight through; the grid test shows which values lock and how.
    spec.lock = flags;
    return spec;
}
InfoSpec Damaged(InfoSpec spec) {
    // No frames, together with the no-frames mark, is what the views show as damaged: image 2 in
    // the list, an empty length, and kDamaged in the grid.
    spec.frames = 0;
    spec.noFrames = 1;
    return spec;
}

Timeline Build(const std::vector<InfoSpec>& specs) {
    std::vector<YQFileInfo> infos;
    for (const InfoSpec& spec : specs) infos.push_back(MakeInfo(spec));
    Timeline timeline;
    timeline.Build(infos);
    return timeline;
}

// Evenly spaced recordings, `gap` seconds from start to start (3 s or less: one group).
Timeline Spaced(int count, int gap) {
    std::vector<InfoSpec> specs;
    for (int i = 0; i < count; ++i) specs.push_back(At(i * gap));
    return Build(specs);
}

// Member order matters: the time zone is set before anything formats a time, and the three fakes
// exist before views binds to them.
struct Views {
    ScopedTimeZone utc{"UTC"};
    FakeServices services;
    FakeHost host;
    FakeSurface surface;
    TimelineViews views{services, host, surface};

    // Builds the views the way the window does (columns, then rows, then the grid's dates) and
    // clears the host log, so each test sees only the calls it causes.
    explicit Views(const Timeline& timeline) {
        views.CreateColumns();
        EXPECT_TRUE(views.Build(timeline));
        views.SetGridDate();
        host.calls.clear();
    }
};

// Groups: {0, 1} 2 s apart, {2} locked, {3} damaged, {4} of resolution 0 and 0 MiB, {5, 6}.
Timeline Mixed() {
    InfoSpec unknown = At(60);
    // Resolution 0 leaves the resolution column empty, and a size of 0 still shows as 1 MB.
    unknown.resolution = 0;
    unknown.sizeMiB = 0;
    InfoSpec vga = At(100);
    vga.resolution = 2;
    // Seven recordings in five groups: 1-based recordings 1-2, 3, 4, 5 and 6-7 fall in groups 0 to
    // 4, which the later tests rely on.
    return Build({At(0), At(5), Locked(At(8), 0x0A), Damaged(At(20)), unknown, vga, At(103)});
}

TEST(TimelineViewsTest, GroupListShowsOneRowPerGroupWithSuffixImageAndTexts) {
    Views v(Mixed());
    EXPECT_EQ(v.surface.columns,
              (std::array<std::string, 5>{"ID", "Resolution", "StartTime", "Length", "Estimate Size"}));
    EXPECT_EQ(v.surface.widths, (std::array<int32_t, 5>{180, 80, 172, 120, 120}));
    struct Row {
        std::array<std::string, 5> columns;
        int32_t image;
    };
    // Group 0 runs from the start of At(0) to the end of At(5), 5 + 3 = 8 s; two recordings show
    // 20 MB and one shows 10 MB; the images are 0 for normal, 1 for locked and 2 for damaged.
    const Row expected[] = {
        {{"001", "HD", "2026/12/01 08:00:00", "00:00:08", "20 MB"}, 0},
        {{"002 -Locked", "HD", "2026/12/01 08:00:08", "00:00:03", "10 MB"}, 1},
        {{"003 -Damaged", "HD", "2026/12/01 08:00:20", "", "10 MB"}, 2},
        {{"004", "", "2026/12/01 08:01:00", "00:00:03", "1 MB"}, 0},
        {{"005", "VGA", "2026/12/01 08:01:40", "00:00:06", "20 MB"}, 0},
    };
    ASSERT_EQ(v.surface.groups.size(), std::size(expected));
    for (std::size_t g = 0; g < std::size(expected); ++g) {
        EXPECT_EQ(v.surface.groups[g].columns, expected[g].columns) << g;
        EXPECT_EQ(v.surface.groups[g].image, expected[g].image) << g;
        EXPECT_FALSE(v.surface.groups[g].checked) << g;
    }
    EXPECT_EQ(v.host.current, 0);
    // Accessible names join the visible column titles with commas.
    EXPECT_EQ(v.surface.gridName, "ID, Date/Time");
    EXPECT_EQ(v.surface.listName, "ID, Resolution, StartTime, Length, Estimate Size");
}

TEST(TimelineViewsTest, GridShowsLabelsTimesAndCellKinds) {
    Views v(Build({At(0), At(3), Locked(At(6), 0x02), Locked(At(9), 0x08), Locked(At(12), 0x0A),
                   Locked(At(15), 0x01), Damaged(At(30))}));
    EXPECT_EQ(v.surface.labelHeader, "ID");
    EXPECT_EQ(v.surface.timeHeader, "Date/Time");
    // Normal rows pad their time with eight spaces, locked and damaged rows with one. Labels count
    // the groups, and the position inside each group, from 1. The 0x01 recording, although only 3
    // s after group 2, still starts its own group G3.
    const std::vector<GridRow> expected = {
        {"G1-1", "        2026/12/01  08:00:00 ", GridCellKind::kNormal},
        {"G1-2", "        2026/12/01  08:00:03 ", GridCellKind::kNormal},
        {"G2-1", " 2026/12/01  08:00:06 ", GridCellKind::kLocked02},
        {"G2-2", " 2026/12/01  08:00:09 ", GridCellKind::kLocked08},
        {"G2-3", " 2026/12/01  08:00:12 ", GridCellKind::kLockedBoth},
        {"G3-1", "        2026/12/01  08:00:15 ", GridCellKind::kNormal},  // 0x01 locks nothing
        {"G4-1", " 2026/12/01  08:00:30 ", GridCellKind::kDamaged},
    };
    EXPECT_EQ(v.surface.grid, expected);
}

TEST(TimelineViewsTest, AnEmptyTimelineWarnsAndLeavesTheViewsEmpty) {
    // Built first with data, so the test sees the views emptied rather than never filled.
    Views v(Spaced(3, 10));
    EXPECT_FALSE(v.views.Build(Timeline{}));
    ASSERT_EQ(v.services.boxes.size(), 1u);
    EXPECT_EQ(v.services.boxes[0].caption, "Warning");
    EXPECT_EQ(v.services.boxes[0].text, "Disk data error or no video data!!");
    EXPECT_EQ(v.services.boxes[0].icon, MessageIcon::kWarning);
    EXPECT_TRUE(v.surface.groups.empty());
    EXPECT_TRUE(v.surface.grid.empty());
    EXPECT_EQ(v.views.RecordingCount(), 0);
    // Clicks on the emptied views reach nothing.
    v.views.OnGridClick(1);
    v.views.OnGroupClick(0);
    v.views.OnPlayNext(0);
    EXPECT_TRUE(v.host.positions.empty());
}

TEST(TimelineViewsTest, MoreThan256RecordingsAreAllShown) {
    // 300 recordings 10 s apart give one group each, so the group and grid counts match.
    Views v(Spaced(300, 10));
    EXPECT_EQ(v.surface.grid.size(), 300u);
    EXPECT_EQ(v.surface.groups.size(), 300u);
    EXPECT_EQ(v.surface.grid.back().label, "G300-1");
    v.host.current = 1;
    // Grid row 290 is recording 290, positioned at 0-based index 289. Each group holds one
    // recording, so its group row is also 289.
    v.views.OnGridClick(290);
    EXPECT_EQ(v.host.positions, std::vector<int32_t>{289});
    EXPECT_EQ(v.surface.selectedGroup, 289);
}

TEST(TimelineViewsTest, ScrollingKeepsTheSelectedRowInView) {
    // One pixel less drops a row: 263 fits 10 rows, 262 fits 9, and 10 fits none.
    EXPECT_EQ(TimelineViews::VisibleGridRows(24 * 10 + 23), 10);
    EXPECT_EQ(TimelineViews::VisibleGridRows(24 * 10 + 22), 9);
    EXPECT_EQ(TimelineViews::VisibleGridRows(10), 0);
    const struct {
        int32_t height;
        int32_t index;  // 0-based recording
        int32_t top;    // first recording row shown
    } cases[] = {
        {24 * 10 + 23, 11, 3},  // recording 12 becomes the last visible row
        {24 * 10 + 23, 9, 1},   // recording 10 fits on the first page
        {24 * 10 + 23, 10, 2},  {24 * 10 + 23, 0, 1},
        {24 * 10 + 23, 19, 11}, {30, 5, 6},  // a grid with no room for a row shows the selected one first
    };
    // The top row starts at 7 in every case, and the expectations show it is recomputed from the
    // selection rather than kept when the row is already visible. With 10 rows, index 9 is grid
    // row 10 and gives top 10 - 10 + 1 = 1, index 11 gives 3, index 19 gives 11, and index 0
    // cannot go below 1.
    for (const auto& c : cases) {
        Views v(Spaced(20, 2));
        v.surface.height = c.height;
        v.surface.topRow = 7;
        v.views.UpdateGridScroll(c.index, true);
        EXPECT_EQ(v.surface.topRow, c.top) << c.height << " " << c.index;
        // The grid row of 0-based recording i is i + 1; row 0 holds no recording.
        EXPECT_EQ(v.surface.selectedRow, c.index + 1);
    }
    Views v(Spaced(20, 2));
    // Without the select flag nothing is selected. An index past the last recording changes
    // nothing either.
    v.views.UpdateGridScroll(4, false);
    EXPECT_EQ(v.surface.selectedRow, 0);
    v.views.UpdateGridScroll(20, true);  // no such recording
    EXPECT_EQ(v.surface.selectedRow, 0);
}

TEST(TimelineViewsTest, AClickOnAnotherRecordingPositionsThePlaybackPaused) {
    Views v(Mixed());
    v.host.current = 1;
    // Captures trace output, so the test can check the handler names the click logs.
    TraceCapture traces;
    v.views.OnGridClick(4);
    // Order seen by the host: repeat off and speed reset come before the paused positioning, the
    // pending play-next is drained after it, and the map status and route follow last.
    EXPECT_EQ(v.host.calls, (std::vector<std::string>{"repeat-off", "speed", "position", "drain", "map:ready",
                                                      "map:Createline"}));
    EXPECT_EQ(v.host.positions, std::vector<int32_t>{3});
    EXPECT_EQ(v.host.current, 4);
    // From recording 1 to 4 is 3 forwards. Grid row 4 belongs to the damaged group 2, which is
    // both selected and scrolled into view.
    EXPECT_EQ(v.views.LastJump(), (JumpRecord{JumpRecord::kForwards, 3}));
    EXPECT_EQ(v.surface.selectedGroup, 2);
    EXPECT_EQ(v.surface.visibleGroup, 2);
    EXPECT_TRUE(v.services.enabled[kIdGrid]);
    EXPECT_TRUE(v.services.enabled[kIdGroupList]);
    ASSERT_FALSE(v.services.focused.empty());
    EXPECT_EQ(v.services.focused.back(), kIdGrid);
    EXPECT_TRUE(traces.Contains("CYQPLAYDlg::OnLButtonDownGrid\n"));
    EXPECT_TRUE(traces.Contains("CYQPLAYDlg::CheckGridFileIndx\n"));

    // Back to recording 2: a backwards jump.
    v.views.OnGridClick(2);
    // From 4 to 2 is a jump of 2 backwards, positioned at 0-based index 1.
    EXPECT_EQ(v.views.LastJump(), (JumpRecord{JumpRecord::kBackwards, 2}));
    EXPECT_EQ(v.host.positions, (std::vector<int32_t>{3, 1}));
}

TEST(TimelineViewsTest, AClickOnTheCurrentRecordingChangesNothing) {
    Views v(Mixed());
    v.host.current = 3;
    // Recording 3 is already current, so there is no speed reset, positioning or drain, and the
    // jump is kSame with distance 0.
    v.views.OnGridClick(3);
    EXPECT_TRUE(v.host.positions.empty());
    EXPECT_EQ(v.host.Count("speed"), 0);
    EXPECT_EQ(v.host.Count("drain"), 0);
    EXPECT_EQ(v.host.current, 3);
    EXPECT_EQ(v.views.LastJump(), (JumpRecord{JumpRecord::kSame, 0}));
}

TEST(TimelineViewsTest, ClicksOutsideTheRecordingsChangeNothing) {
    // Row 0 holds no recording and Mixed has only 7 rows, so 8 and beyond fall outside. Exactly
    // one repeat-off is logged across both calls.
    for (int32_t row : {0, -1, 8, 100}) {
        Views v(Mixed());
        v.host.current = 2;
        v.views.OnGridClick(row);
        v.views.OnGridDoubleClick(row);
        EXPECT_EQ(v.host.calls, std::vector<std::string>{"repeat-off"}) << row;
        EXPECT_EQ(v.host.current, 2) << row;
    }
    // Mixed has groups 0 to 4, so 5 is the first row past them; a rejected double click must not
    // start the re-enable timer.
    for (int32_t row : {-1, 5, 50}) {
        Views v(Mixed());
        v.host.current = 2;
        v.views.OnGroupClick(row);
        v.views.OnGroupDoubleClick(row);
        EXPECT_TRUE(v.host.positions.empty()) << row;
        EXPECT_EQ(v.host.current, 2) << row;
        EXPECT_TRUE(v.services.timers.empty()) << row;
    }
}

TEST(TimelineViewsTest, ADoubleClickPlaysAndItsClosingClickIsNotHandledAgain) {
    Views v(Mixed());
    v.host.current = 1;
    // What a toolkit delivers for a double click: a click, the double click, a click.
    v.views.OnGridClick(5);
    v.views.OnGridDoubleClick(5);
    v.views.OnGridClick(5);
    EXPECT_EQ(v.host.positions, std::vector<int32_t>{4});
    EXPECT_EQ(v.host.Count("paused"), 1);
    EXPECT_EQ(v.host.Count("play-pause"), 1);
    EXPECT_EQ(v.host.Count("map:Createline"), 1);  // the closing click stopped after the jump

    // Without a closing click the mark does not swallow a later click elsewhere.
    v.views.OnGridDoubleClick(5);
    v.views.OnGridClick(1);
    EXPECT_EQ(v.host.positions, (std::vector<int32_t>{4, 0}));
    EXPECT_EQ(v.host.Count("map:Createline"), 2);
}

TEST(TimelineViewsTest, AClickBeforeAnyRecordingIsCurrentPositionsThePlayback) {
    Views v(Mixed());
    // Current 0 is no recording, so any valid row counts as a change.
    ASSERT_EQ(v.host.current, 0);
    v.views.OnGridClick(1);
    EXPECT_EQ(v.host.positions, std::vector<int32_t>{0});
    EXPECT_EQ(v.host.current, 1);
}

TEST(TimelineViewsTest, TheEnginesRecordingSwitchMovesTheFocus) {
    Views v(Mixed());
    v.host.current = 1;
    // Engine indices are 0-based: index 1 makes recording 2 current. It shares group 0 with
    // recording 1, so no map call is made.
    v.views.OnPlayNext(1);  // same group
    EXPECT_EQ(v.host.current, 2);
    EXPECT_EQ(v.surface.selectedRow, 2);
    EXPECT_EQ(v.surface.selectedGroup, 0);
    EXPECT_EQ(v.host.Count("map:setmark"), 0);
    EXPECT_EQ(v.host.Count("map:Createline"), 0);

    // Index 2 is recording 3, in group 1. Crossing into a new group sets the map mark and then
    // draws the route.
    v.views.OnPlayNext(2);  // into the locked group
    EXPECT_EQ(v.host.current, 3);
    EXPECT_EQ(v.surface.selectedRow, 3);
    EXPECT_EQ(v.surface.selectedGroup, 1);
    EXPECT_EQ(v.host.calls, (std::vector<std::string>{"map:setmark", "map:Createline"}));

    // An index no recording has (a switch from a closed source) moves nothing.
    v.host.calls.clear();
    // 1 << 40 does not fit in int32_t and is rejected, as are -1 and 7.
    for (int64_t index : {-1LL, 7LL, 1LL << 40}) v.views.OnPlayNext(index);
    EXPECT_EQ(v.host.current, 3);
    EXPECT_TRUE(v.host.calls.empty());

    // A single recording never redraws the route.
    Views one(Spaced(1, 10));
    one.views.OnPlayNext(0);
    EXPECT_EQ(one.host.current, 1);
    EXPECT_TRUE(one.host.calls.empty());
}

TEST(TimelineViewsTest, FileFocusFollowsOrAdvancesTheCurrentRecording) {
    Views v(Mixed());
    // With current 0 there is nothing to follow or advance from.
    v.views.UpdateFileFocus(true);  // nothing current: nothing happens
    EXPECT_EQ(v.host.current, 0);
    EXPECT_EQ(v.surface.selectedRow, 0);

    v.host.current = 2;
    v.views.UpdateFileFocus(false);
    EXPECT_EQ(v.host.current, 2);
    EXPECT_EQ(v.surface.selectedRow, 2);
    EXPECT_EQ(v.surface.selectedGroup, 0);

    v.views.UpdateFileFocus(true);
    EXPECT_EQ(v.host.current, 3);
    EXPECT_EQ(v.surface.selectedRow, 3);
    EXPECT_EQ(v.surface.selectedGroup, 1);
    EXPECT_EQ(v.host.Count("map:setmark"), 2);  // group 0 was not focused yet, then group 1

    v.host.current = 7;
    v.views.UpdateFileFocus(true);  // past the last recording: the first
    EXPECT_EQ(v.host.current, 1);
    EXPECT_EQ(v.surface.selectedRow, 1);
    // Wrapping to the first recording also scrolls the grid back to its top.
    EXPECT_EQ(v.surface.topRow, 1);
}

TEST(TimelineViewsTest, JumpsAreRecordedByDirectionAndDistance) {
    const struct {
        int32_t current;
        int32_t target;
        bool moved;
        JumpRecord jump;
    } cases[] = {
        {5, 5, false, {JumpRecord::kSame, 0}},
        {5, 7, true, {JumpRecord::kForwards, 2}},
        {5, 2, true, {JumpRecord::kBackwards, 3}},
        {5, 0, false, {}},  // no such recording: nothing recorded
        {5, 8, false, {}},
    };
    // Targets are 1-based recording numbers. 0 and 8 lie outside Mixed's 7 recordings, so the
    // default JumpRecord stays.
    for (const auto& c : cases) {
        Views v(Mixed());
        v.host.current = c.current;
        EXPECT_EQ(v.views.CheckGridFileIndx(c.target), c.moved) << c.target;
        EXPECT_EQ(v.views.LastJump(), c.jump) << c.target;
        // For the invalid targets the default record has direction 0, so current must remain 5.
        EXPECT_EQ(v.host.current, c.moved || c.jump.direction != 0 ? c.target : c.current) << c.target;
    }
}

TEST(TimelineViewsTest, AGroupRowPlaysFromItsFirstRecording) {
    Views v(Mixed());
    // Group 4 begins with 0-based recording 5. Group 5 does not exist, which gives -1.
    EXPECT_EQ(v.views.FirstRecordingOfGroup(0), 0);
    EXPECT_EQ(v.views.FirstRecordingOfGroup(4), 5);
    EXPECT_EQ(v.views.FirstRecordingOfGroup(5), -1);
    v.host.current = 1;
    // A single click on a group positions its first recording and selects it in both views,
    // without starting the list's re-enable timer.
    v.views.OnGroupClick(4);
    EXPECT_EQ(v.host.positions, std::vector<int32_t>{5});
    EXPECT_EQ(v.host.current, 6);
    EXPECT_EQ(v.surface.selectedRow, 6);
    EXPECT_EQ(v.surface.selectedGroup, 4);
    EXPECT_EQ(v.host.calls.front(), "repeat-off");
    EXPECT_EQ(v.host.calls.back(), "map:Createline");
    EXPECT_TRUE(v.services.timers.empty());
}

TEST(TimelineViewsTest, ADoubleClickOnAGroupPlaysAndKeepsTheListOffFor500Ms) {
    Views v(Mixed());
    v.host.current = 1;
    // Group 3 holds only 0-based recording 4. The double click plays it and disables the list
    // until the timer fires.
    v.views.OnGroupDoubleClick(3);
    EXPECT_EQ(v.host.positions, std::vector<int32_t>{4});
    EXPECT_EQ(v.host.calls.back(), "play-pause");
    EXPECT_FALSE(v.services.enabled[kIdGroupList]);
    ASSERT_EQ(v.services.timers.count(TimelineViews::kListReenableTimer), 1u);
    EXPECT_EQ(v.services.timers[TimelineViews::kListReenableTimer], 500);

    // A foreign timer id is not consumed and leaves the list disabled; the matching id returns
    // true and re-enables it.
    EXPECT_FALSE(v.views.OnTimer(TimelineViews::kListReenableTimer + 1));
    EXPECT_FALSE(v.services.enabled[kIdGroupList]);
    EXPECT_TRUE(v.views.OnTimer(TimelineViews::kListReenableTimer));
    EXPECT_TRUE(v.services.enabled[kIdGroupList]);
}

TEST(TimelineViewsTest, TicksLastUntilTheNextBuildAndThroughALanguageChange) {
    Views v(Mixed());
    // Ticks are kept by group row: row 3 is ticked and then unticked, and row 9 lies beyond the
    // five groups, leaving rows 1 and 4.
    v.views.OnGroupChecked(1, true);
    v.views.OnGroupChecked(3, true);
    v.views.OnGroupChecked(3, false);
    v.views.OnGroupChecked(4, true);
    v.views.OnGroupChecked(9, true);  // no such row
    EXPECT_EQ(v.views.CheckedGroups(), (std::vector<int32_t>{1, 4}));
    const std::array<int32_t, 5> laidOut{153, 143, 223, 163, 163};
    // Widths set before Retext survive it, as do the ticks, while the rows are retitled.
    v.views.SetGroupColumnWidths(laidOut);
    v.views.Retext();
    EXPECT_EQ(v.surface.widths, laidOut);
    EXPECT_EQ(v.surface.groups[1].columns[0], "002 -Locked");
    EXPECT_TRUE(v.surface.groups[1].checked);
    EXPECT_TRUE(v.surface.groups[4].checked);
    // A new Build drops every tick, even on an identical timeline.
    ASSERT_TRUE(v.views.Build(Mixed()));
    EXPECT_TRUE(v.views.CheckedGroups().empty());
    EXPECT_FALSE(v.surface.groups[1].checked);
}

TEST(TimelineViewsTest, RefillingTheGridKeepsTheCurrentRecordingSelected) {
    Views v(Spaced(30, 2));
    v.host.current = 25;
    v.surface.height = 24 * 10 + 23;
    TraceCapture traces;
    // 30 recordings 2 s apart, current 25 and 10 visible rows: the top becomes 25 - 10 + 1 = 16,
    // so the current row ends the page.
    v.views.SetGridDate();
    EXPECT_TRUE(traces.Contains("CYQPLAYDlg::SetGridDate()\n"));
    EXPECT_EQ(v.surface.selectedRow, 25);
    EXPECT_EQ(v.surface.topRow, 16);
}

TEST(TimelineViewsTest, ClosingEmptiesTheViews) {
    Views v(Mixed());
    v.views.OnGroupChecked(0, true);
    // Clear also forgets the ticks and the focused group, with -1 meaning none.
    v.views.Clear();
    EXPECT_TRUE(v.surface.groups.empty());
    EXPECT_TRUE(v.surface.grid.empty());
    EXPECT_TRUE(v.views.CheckedGroups().empty());
    EXPECT_EQ(v.views.FocusedGroup(), -1);
}

}  // namespace
}  // namespace qrn::window
