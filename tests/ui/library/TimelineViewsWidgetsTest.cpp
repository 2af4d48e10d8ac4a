// The grid and the group list widgets: what they show of the logic's rows and cells, and clicks
// on cells, rows and check boxes reaching the logic.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include "CatalogueTestSupport.h"
#include "TestSupport.h"
#include "TimelineViewsFakes.h"
#include "ui/library/ColorRef.h"
#include "ui/library/GradientHeaderView.h"
#include "ui/library/GroupListWidget.h"
#include "ui/library/QtTimelineViewsSurface.h"
#include "ui/library/RecordingGridWidget.h"
#include "window/library/TimelineViews.h"

namespace qrn::ui {
namespace {

using qrn::test::InfoSpec;
using qrn::test::MakeInfo;
using window::GridCellKind;
using window::TimelineViews;

// Builds a recording start `second` seconds after 08:00, split into minutes and seconds: At(6)
// shows in the grid as " 2026/12/01  08:00:06 ", and At(75) would start at 08:01:15.
InfoSpec At(int second, uint8_t lock = 0) {
    InfoSpec spec;
    spec.start = {26, 12, 1, 8, static_cast<uint8_t>(second / 60), static_cast<uint8_t>(second % 60)};
    spec.lock = lock;
    return spec;
}

// Three groups: {0, 1}, {2} locked by both bits, {3} damaged; then `extra` more groups.
Timeline Recordings(int extra = 0) {
    // The damaged recording has no frames and its no-frames flag set; the list names its group
    // "003 -Damaged".
    InfoSpec damaged = At(30);
    damaged.frames = 0;
    damaged.noFrames = 1;
    std::vector<YQFileInfo> infos{MakeInfo(At(0)), MakeInfo(At(3)), MakeInfo(At(6, 0x0A)), MakeInfo(damaged)};
    // The extra recordings start at 60, 70, 80 seconds and so on, after the four above.
    for (int i = 0; i < extra; ++i) infos.push_back(MakeInfo(At(60 + 10 * i)));
    Timeline timeline;
    timeline.Build(infos);
    return timeline;
}

struct Window {
    // Declared first, so the grid's times are read in UTC for the fixture's whole life, whatever
    // the machine's time zone.
    qrn::test::ScopedTimeZone utc{"UTC"};
    QWidget window;
    RecordingGridWidget* grid = new RecordingGridWidget(&window);
    GroupListWidget* list = new GroupListWidget(&window);
    QtTimelineViewsSurface surface{grid, list};
    window::test::FakeServices services;
    window::test::FakeHost host;
    // views keeps the fake services, the host and the surface, which is why they are declared, and
    // so constructed, before it.
    TimelineViews views{services, host, surface};

    explicit Window(int extra = 0) {
        window.resize(900, 500);
        // Ten grid rows of 24 pixels under a 23-pixel header, so VisibleGridRows gives exactly 10
        // in the scrolling test.
        grid->setGeometry(640, 0, 280, 24 * 10 + 23);
        list->setGeometry(0, 300, 640, 160);
        surface.Connect(views);
        views.CreateColumns();
        EXPECT_TRUE(views.Build(Recordings(extra)));
        views.SetGridDate();
        window.show();
        // Clicks and item rectangles need real geometry, so the fixture waits until the window is
        // exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        host.current = 1;
        // Host state left over from building is reset, so each test sees only what its own input
        // caused.
        host.calls.clear();
    }

    QPoint CellCentre(int row, int column) const {
        // Rows here are one-based: CellCentre(3, 1) is the centre of grid item (2, 1), in viewport
        // coordinates.
        return grid->visualItemRect(grid->item(row - 1, column)).center();
    }
    QPoint RowCentre(int row) const { return list->visualItemRect(list->Row(row)).center(); }
    // Asks the style where it draws the check indicator of a row that has both a check box and an
    // icon, so the click lands on the box and not on the row text.
    QPoint CheckBoxCentre(int row) const {
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = list->visualItemRect(list->Row(row));
        option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
        option.index = list->model()->index(row, 0);
        return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();
    }
};

TEST(TimelineViewsWidgetsTest, RowsAndCellsAreShown) {
    Window w;
    // One list row per group: three groups from four recordings.
    ASSERT_EQ(w.list->topLevelItemCount(), 3);
    EXPECT_EQ(w.list->headerItem()->text(4), "Estimate Size");
    EXPECT_EQ(w.list->Row(1)->text(0), "002 -Locked");
    EXPECT_EQ(w.list->Row(2)->text(0), "003 -Damaged");
    EXPECT_EQ(w.list->Row(0)->text(3), "00:00:06");
    EXPECT_EQ(w.list->Row(0)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(w.list->Row(0)->icon(0).isNull());
    EXPECT_EQ(w.list->columnWidth(2), 172);
    EXPECT_EQ(w.list->selectionBehavior(), QAbstractItemView::SelectRows);

    ASSERT_EQ(w.grid->rowCount(), 4);
    EXPECT_EQ(w.grid->horizontalHeaderItem(1)->text(), "Date/Time");
    EXPECT_EQ(w.grid->item(1, 0)->text(), "G1-2");
    EXPECT_EQ(w.grid->item(2, 1)->text(), " 2026/12/01  08:00:06 ");
    EXPECT_EQ(w.grid->rowHeight(0), 24);
    EXPECT_EQ(w.grid->horizontalHeader()->height(), 23);
    EXPECT_EQ(w.grid->item(2, 1)->background().color(), ColorFromColorRef(0xCCFFFF));  // #FFFFCC
    EXPECT_EQ(w.grid->item(3, 1)->background().color(), QColor(0xFF, 0xCC, 0xCC));
    EXPECT_EQ(w.grid->item(0, 0)->background().color(), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(w.grid->item(0, 0)->foreground().color(), QColor(Qt::white));

    // Each widget's accessible name is its column headers joined with ", ".
    EXPECT_EQ(w.grid->accessibleName(), "ID, Date/Time");
    EXPECT_EQ(w.list->accessibleName(), "ID, Resolution, StartTime, Length, Estimate Size");
}

TEST(TimelineViewsWidgetsTest, TheListHeaderIsAVerticalGradient) {
    Window w;
    QHeaderView* header = w.list->header();
    ASSERT_NE(qobject_cast<GradientHeaderView*>(header), nullptr);
    const QImage image = header->grab().toImage();
    ASSERT_GT(image.height(), 4);
    const QColor top = image.pixelColor(20, 0);
    const QColor bottom = image.pixelColor(20, image.height() - 1);
    // Each channel may be up to 6 away from its expected value; red goes from about 0xA0 at the
    // top to about 0x60 at the bottom.
    EXPECT_NEAR(top.red(), 0xA0, 6);
    EXPECT_NEAR(top.blue(), 0xAC, 6);
    EXPECT_NEAR(bottom.red(), 0x60, 6);
    EXPECT_NEAR(bottom.blue(), 0x64, 6);
}

TEST(TimelineViewsWidgetsTest, ClicksOnCellsReachTheLogic) {
    Window w;
    QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, w.CellCentre(3, 1));
    // Grid row 3 holds recording 2, the locked one: the host is positioned at 2, its current
    // becomes 3, and the list selects that recording's group in row 1.
    EXPECT_EQ(w.host.positions, std::vector<int32_t>{2});
    EXPECT_EQ(w.host.current, 3);
    EXPECT_EQ(w.list->currentItem(), w.list->Row(1));

    // A double click: played once, positioned once.
    QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, w.CellCentre(4, 1));
    // QTest's double click follows the single click above, yet recording 3 is positioned only once
    // and play-pause is sent only once.
    QTest::mouseDClick(w.grid->viewport(), Qt::LeftButton, {}, w.CellCentre(4, 1));
    EXPECT_EQ(w.host.positions, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(w.host.Count("play-pause"), 1);
}

TEST(TimelineViewsWidgetsTest, EnterPlaysTheFocusedRow) {
    Window w;
    w.grid->setFocus();
    w.grid->setCurrentCell(3, 1);
    // Return on the grid's current cell (3, 1) positions at recording 3 and plays it.
    QTest::keyClick(w.grid, Qt::Key_Return);
    EXPECT_EQ(w.host.positions, std::vector<int32_t>{3});
    EXPECT_EQ(w.host.Count("play-pause"), 1);

    w.list->setFocus();
    w.list->setCurrentItem(w.list->Row(0));
    // Enter on list row 0 positions at recording 0, the first of that group, and plays a second
    // time.
    QTest::keyClick(w.list, Qt::Key_Enter);
    EXPECT_EQ(w.host.positions, (std::vector<int32_t>{3, 0}));
    EXPECT_EQ(w.host.Count("play-pause"), 2);
}

TEST(TimelineViewsWidgetsTest, ACheckBoxTicksAndARowClickPlaysTheGroup) {
    Window w;
    // A click on the check box ticks group 2 without positioning anything.
    QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, w.CheckBoxCentre(2));
    EXPECT_EQ(w.views.CheckedGroups(), std::vector<int32_t>{2});
    EXPECT_EQ(w.list->Row(2)->checkState(0), Qt::Checked);
    EXPECT_TRUE(w.host.positions.empty());

    // A click elsewhere on row 1 positions at recording 2, moves the grid to row 2 and leaves the
    // ticks as they were.
    QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, w.RowCentre(1));
    EXPECT_EQ(w.host.positions, std::vector<int32_t>{2});
    EXPECT_EQ(w.grid->currentRow(), 2);
    EXPECT_EQ(w.views.CheckedGroups(), std::vector<int32_t>{2});
}

TEST(TimelineViewsWidgetsTest, TheGridScrollsTheSelectedRecordingIntoTheLastRow) {
    Window w(16);  // 20 recordings
    ASSERT_EQ(TimelineViews::VisibleGridRows(w.grid->height()), 10);
    // Selecting grid row 11 scrolls so that the top row is 3 and row 11 is current; the lines
    // after this check that its item lies within the last 24 pixels of the viewport.
    w.views.UpdateGridScroll(11, true);
    EXPECT_EQ(w.grid->TopRow(), 3);
    EXPECT_EQ(w.grid->currentRow(), 11);
    const QRect twelve = w.grid->visualItemRect(w.grid->item(11, 1));
    EXPECT_LE(twelve.bottom(), w.grid->viewport()->height());
    EXPECT_GE(twelve.top(), w.grid->viewport()->height() - 24);
}

}  // namespace
}  // namespace qrn::ui
