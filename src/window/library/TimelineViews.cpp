/*
 * Keeps the group list and the recording grid in step with the loaded timeline and with the host's
 * current recording. Build copies a timeline, resets the per-group check marks and the focus
 * state, and pushes rows to the surface. Clicks on either view go through CheckGridFileIndx, which
 * records the jump and sets the current recording, and then through PositionAt, which pauses
 * playback there. The host owns the current recording and playback; this class holds the focused
 * group, the last jump and a pending double-click row. Recording numbers and grid rows count from
 * 1, entry indexes from 0.
 */
#include "window/library/TimelineViews.h"

#include <algorithm>

#include "base/TextIds.h"
#include "base/Trace.h"
#include "window/library/TimelineViewsHost.h"
#include "window/services/ControlIds.h"
#include "window/services/WindowServices.h"

// The views' traces are the main window's: no source location.
#define VIEWS_TRACE(...) ::qrn::TraceFormat("window", nullptr, 0, __VA_ARGS__)

namespace qrn::window {
namespace {

// These two texts serve both as the grid's header and in its accessible name.
constexpr int32_t kTextGridLabelHeader = 453;  // "ID"
constexpr int32_t kTextGridTimeHeader = 440;   // "Date/Time"
// The order must match the columns GroupRows fills: id, resolution, start time, length, size.
constexpr std::array<int32_t, kGroupListColumns> kColumnTexts{
    102,  // "ID"
    171,  // "Resolution"
    103,  // "StartTime"
    170,  // "Length"
    169,  // "Estimate Size"
};
// CellKind tests these bits of an entry's lockFlags before it looks at damage.
constexpr uint8_t kLockBit02 = 0x02;
constexpr uint8_t kLockBit08 = 0x08;

// Strings passed to the host's SetMapStatus and CallMapFunction.
const char* const kMapSetMark = "setmark";
const char* const kMapReady = "ready";
const char* const kMapCreateLine = "Createline";

}  // namespace

TimelineViews::TimelineViews(WindowServices& services, TimelineViewsHost& host, TimelineViewsSurface& surface)
    : m_services(services), m_host(host), m_surface(surface) {}

// Widths are set only here; Retext later changes only the titles.
void TimelineViews::CreateColumns() {
    ApplyTexts();
    m_surface.SetGroupColumnWidths(kInitialColumnWidths);
}

void TimelineViews::ApplyTexts() {
    std::array<std::string, kGroupListColumns> titles;
    for (std::size_t c = 0; c < titles.size(); ++c) titles[c] = m_services.Text(kColumnTexts[c]);
    m_surface.SetGroupColumns(titles);

    // The views have no caption of their own: they are named after their columns.
    const std::string grid =
        m_services.Text(kTextGridLabelHeader) + ", " + m_services.Text(kTextGridTimeHeader);
    std::string list;
    // Titles joined with ", ": "A", "B", "C" give "A, B, C".
    for (const std::string& title : titles) list += (list.empty() ? "" : ", ") + title;
    m_surface.SetAccessibleNames(grid, list);
}

// An empty timeline clears both views, leaving no previous timeline loaded, warns the user and
// returns false.
bool TimelineViews::Build(const Timeline& timeline) {
    if (timeline.Entries().empty()) {
        Clear();
        MessageBoxRequest box;
        box.caption = m_services.Text(kTextWarning);
        box.text = m_services.Text(kTextNoVideoData);
        box.icon = MessageIcon::kWarning;
        m_services.ShowMessageBox(box);
        return false;
    }
    m_timeline = timeline;
    // GroupRows reads m_checked by group index, so it must be sized before the rows are built.
    m_checked.assign(m_timeline.Groups().size(), false);
    m_focusedGroup = -1;
    m_lastJump = {};
    m_doubleClickRow = 0;
    // Zero means nothing is current yet; CheckGridFileIndx counts a first click from there.
    m_host.SetCurrentRecording(0);
    m_surface.SetGroupRows(GroupRows());
    m_surface.SelectGroupRow(-1);

    m_host.EnableSliders();
    m_host.ReshowMapWindow();
    // Row 1 is the first recording.
    m_surface.ScrollGridTo(1);
    return true;
}

// The host's current recording is left as it is.
void TimelineViews::Clear() {
    m_timeline.Clear();
    m_checked.clear();
    m_focusedGroup = -1;
    m_lastJump = {};
    m_doubleClickRow = 0;
    m_surface.SetGroupRows({});
    m_surface.SetGridRows({});
}

void TimelineViews::Retext() {
    // The column widths stay as the layout set them.
    ApplyTexts();
    // Rows are rebuilt because an id may carry a language-dependent suffix text; the focused
    // group, possibly -1 for none, is reselected.
    m_surface.SetGroupRows(GroupRows());
    m_surface.SelectGroupRow(m_focusedGroup);
    SetGridDate();
}

std::vector<GroupListRow> TimelineViews::GroupRows() const {
    std::vector<GroupListRow> rows;
    rows.reserve(m_timeline.Groups().size());
    for (std::size_t g = 0; g < m_timeline.Groups().size(); ++g) {
        const GroupRow& group = m_timeline.Groups()[g];
        GroupListRow row;
        row.columns[0] = group.id;
        // A suffix text id of 0 means no suffix.
        if (group.idSuffixText != 0) row.columns[0] += m_services.Text(group.idSuffixText);
        row.columns[1] = group.resolution;
        row.columns[2] = group.startTime;
        row.columns[3] = group.length;
        row.columns[4] = group.size;
        row.image = group.image;
        row.checked = m_checked[g];
        rows.push_back(std::move(row));
    }
    return rows;
}

// `index` is the 0-based entry index. Locks take precedence over damage, and both bits together
// give their own kind: flags 0x0A give kLockedBoth, and 0x08 on a damaged entry gives kLocked08.
GridCellKind TimelineViews::CellKind(int32_t index) const {
    const TimelineEntry& entry = m_timeline.Entries()[static_cast<std::size_t>(index)];
    const bool bit02 = (entry.lockFlags & kLockBit02) != 0;
    const bool bit08 = (entry.lockFlags & kLockBit08) != 0;
    if (bit02 && bit08) return GridCellKind::kLockedBoth;
    if (bit02) return GridCellKind::kLocked02;
    if (bit08) return GridCellKind::kLocked08;
    if (entry.Damaged()) return GridCellKind::kDamaged;
    return GridCellKind::kNormal;
}

void TimelineViews::SetGridDate() {
    VIEWS_TRACE("CYQPLAYDlg::SetGridDate()\n");
    // The grid is filled in one call on the window's thread, so no click can reach it half
    // filled; its enable state stays what the control state made it.
    m_surface.SetGridHeader(m_services.Text(kTextGridLabelHeader), m_services.Text(kTextGridTimeHeader));
    std::vector<GridRow> rows;
    rows.reserve(m_timeline.Entries().size());
    for (int32_t i = 0; i < RecordingCount(); ++i)
        rows.push_back({m_timeline.GridLabel(i), m_timeline.GridTimeText(i), CellKind(i)});
    m_surface.SetGridRows(rows);

    // A refill (a new grid height, a new language) keeps the current recording in view.
    const int32_t current = m_host.CurrentRecording();
    // `current` is a recording number and UpdateGridScroll takes an index, hence the minus one.
    if (IsRecordingRow(current)) UpdateGridScroll(current - 1, true);
}

int32_t TimelineViews::VisibleGridRows(int32_t gridHeight) {
    // A grid lower than its header shows 0 rows, not a negative count.
    return std::max(0, (gridHeight - kGridHeaderHeight) / kGridRowHeight);
}

void TimelineViews::UpdateGridScroll(int32_t index, bool select) {
    VIEWS_TRACE("CYQPLAYDlg::UpdateGridScroll\n");
    if (index < 0 || index >= RecordingCount()) return;
    const int32_t row = index + 1;
    if (select) m_surface.SelectGridRow(row);
    // A row on the first page shows the first page; a later one is shown as the last visible row.
    const int32_t visible = std::max(1, VisibleGridRows(m_surface.GridHeight()));
    // With 10 visible rows, row 7 shows the first page, and row 15 scrolls to 6 so that rows 6 to
    // 15 show with 15 last.
    m_surface.ScrollGridTo(row <= visible ? 1 : row - visible + 1);
}

int32_t TimelineViews::GroupOf(int32_t recording) const {
    if (!IsRecordingRow(recording)) return -1;
    // Entries are 0-based, so recording n is entry n - 1.
    return m_timeline.Entries()[static_cast<std::size_t>(recording - 1)].group;
}

int32_t TimelineViews::Wrapped(int32_t recording) const {
    const int32_t count = RecordingCount();
    // With 5 recordings, 6 wraps to 1 and 12 to 2; values up to the count, 0 and negatives
    // included, come back unchanged.
    if (count == 0 || recording <= count) return recording;
    return (recording - 1) % count + 1;
}

void TimelineViews::FocusGroup(int32_t group) {
    m_focusedGroup = group;
    m_surface.SelectGroupRow(group);
}

void TimelineViews::UpdateFileFocus(bool forward) {
    VIEWS_TRACE("CYQPLAYDlg::UpdateFileFocus\n");
    const int32_t current = m_host.CurrentRecording();
    if (!IsRecordingRow(current)) return;
    // Forwards steps to the next recording, wrapping past the last one to the first; otherwise the
    // current recording is refocused.
    const int32_t target = forward ? Wrapped(current + 1) : current;
    const int32_t group = GroupOf(target);
    // The mark is requested before FocusGroup, since the comparison needs the previously focused
    // group.
    if (group != m_focusedGroup) m_host.SetMapStatus(kMapSetMark);
    FocusGroup(group);
    if (forward) m_host.SetCurrentRecording(target);
    UpdateGridScroll(target - 1, true);
}

void TimelineViews::OnPlayNext(int64_t index) {
    const int32_t previous = m_host.CurrentRecording();
    VIEWS_TRACE("CYQPLAYDlg::OnPlayNext %d\n", static_cast<int>(previous));
    // A switch from a source that is gone, or an index no recording has, moves nothing.
    if (index < 0 || index >= RecordingCount()) return;
    // `index` is 0-based from the source; the range check above keeps the cast within int32_t.
    const int32_t current = Wrapped(static_cast<int32_t>(index) + 1);
    // With nothing current, the focused group stands in as the previous one.
    const int32_t previousGroup = IsRecordingRow(previous) ? GroupOf(previous) : m_focusedGroup;
    const int32_t group = GroupOf(current);
    const bool several = RecordingCount() > 1;
    FocusGroup(group);
    // A single recording never marks or draws a line on the map, even when its group differs from
    // the focused one.
    if (several && group != previousGroup) m_host.SetMapStatus(kMapSetMark);
    m_host.SetCurrentRecording(current);
    UpdateGridScroll(current - 1, true);
    if (several && group != previousGroup) m_host.CallMapFunction(kMapCreateLine);
}

bool TimelineViews::CheckGridFileIndx(int32_t recording) {
    VIEWS_TRACE("CYQPLAYDlg::CheckGridFileIndx\n");
    if (!IsRecordingRow(recording)) return false;
    // With nothing current yet (just loaded) the jump counts from before the first recording,
    // so that a click there still positions the playback.
    const int32_t current = std::max(0, m_host.CurrentRecording());
    if (recording == current) {
        m_lastJump = {JumpRecord::kSame, 0};
    } else if (recording > current) {
        // With current 3, recording 7 records forwards 4, and recording 1 records backwards 2.
        m_lastJump = {JumpRecord::kForwards, recording - current};
    } else {
        m_lastJump = {JumpRecord::kBackwards, current - recording};
    }
    m_host.SetCurrentRecording(recording);
    FocusGroup(GroupOf(recording));
    // The group list takes focus here; OnGridClick moves it back to the grid afterwards.
    m_services.FocusControl(kIdGroupList);
    return m_lastJump.direction != JumpRecord::kSame;
}

// Both views stay disabled while the host positions, so no click can arrive mid-seek; play-next
// requests that came in meanwhile are drained only after the views are enabled again.
void TimelineViews::PositionAt(int32_t index) {
    m_host.ResetSpeed();
    m_services.EnableControl(kIdGrid, false);
    m_services.EnableControl(kIdGroupList, false);
    m_host.PositionPausedAt(index);
    m_services.EnableControl(kIdGrid, true);
    m_services.EnableControl(kIdGroupList, true);
    m_host.DrainPendingPlayNext();
}

void TimelineViews::OnGridClick(int32_t row) {
    VIEWS_TRACE("CYQPLAYDlg::OnLButtonDownGrid\n");
    // Repeat goes off even for a click outside the recording rows.
    m_host.SwitchRepeatOff();
    if (!IsRecordingRow(row)) return;
    const bool moved = CheckGridFileIndx(row);
    // After a double click, the next click on the same row has already updated the current
    // recording above but does nothing more.
    if (m_doubleClickRow != 0) {
        // The click that ends a double click on this row; a click elsewhere is a click of its own.
        const bool endsDoubleClick = m_doubleClickRow == row;
        m_doubleClickRow = 0;
        if (endsDoubleClick) return;
    }
    // A click on the current row does not reposition; it only refreshes focus and the map.
    if (moved) PositionAt(row - 1);
    m_surface.EnsureGroupRowVisible(m_focusedGroup);
    m_host.SetMapStatus(kMapReady);
    m_services.Repaint();
    m_services.FocusControl(kIdGrid);
    m_host.CallMapFunction(kMapCreateLine);
}

void TimelineViews::OnGridDoubleClick(int32_t row) {
    VIEWS_TRACE("CYQPLAYDlg::OnLDButtonDownGrid\n");
    if (!IsRecordingRow(row)) return;
    // Marks the row so that OnGridClick swallows the click that follows on it.
    m_doubleClickRow = row;
    m_host.MarkPaused();
    m_host.RunPlayPause();
    m_surface.EnsureGroupRowVisible(m_focusedGroup);
    m_host.SetMapStatus(kMapReady);
}

int32_t TimelineViews::FirstRecordingOfGroup(int32_t group) const {
    // Returns the 0-based entry index of the group's first recording, or -1 when the group is out
    // of range or fewer entries carry a marker than `group` needs.
    if (group < 0 || group >= static_cast<int32_t>(m_timeline.Groups().size())) return -1;
    if (group == 0) return 0;
    // Every group but the first is opened by the recording whose marker holds its own index.
    int32_t seen = 0;
    for (const TimelineEntry& entry : m_timeline.Entries()) {
        // For group 2, the second entry with a nonzero marker supplies the value.
        if (entry.groupStartMarker != 0 && ++seen == group) return entry.groupStartMarker;
    }
    return -1;
}

void TimelineViews::OnGroupClick(int32_t row) {
    m_host.SwitchRepeatOff();
    const int32_t first = FirstRecordingOfGroup(row);
    if (first < 0) return;
    // `first` is an index: UpdateGridScroll and PositionAt take it as is, while CheckGridFileIndx
    // takes the recording number first + 1.
    UpdateGridScroll(first, true);
    if (CheckGridFileIndx(first + 1)) PositionAt(first);
    FocusGroup(row);
    m_host.SetMapStatus(kMapReady);
    m_host.CallMapFunction(kMapCreateLine);
}

void TimelineViews::OnGroupDoubleClick(int32_t row) {
    if (FirstRecordingOfGroup(row) < 0) return;
    // Disabled first so that the click handling below runs with the list off.
    m_services.EnableControl(kIdGroupList, false);
    OnGroupClick(row);
    m_host.RunPlayPause();
    // Positioning enabled the list again; it stays off until the timer, so that a burst of
    // clicks does not run the toggle twice.
    m_services.EnableControl(kIdGroupList, false);
    m_services.StartTimer(kListReenableTimer, kListReenableMilliseconds);
}

void TimelineViews::OnGroupChecked(int32_t row, bool checked) {
    // Out-of-range rows are ignored; the mark is only stored and reappears when GroupRows rebuilds
    // the list.
    if (row < 0 || row >= static_cast<int32_t>(m_checked.size())) return;
    m_checked[static_cast<std::size_t>(row)] = checked;
}

bool TimelineViews::OnTimer(int32_t timerId) {
    // Any other timer id is left unhandled and reported as such.
    if (timerId != kListReenableTimer) return false;
    m_services.EnableControl(kIdGroupList, true);
    return true;
}

void TimelineViews::SetGroupColumnWidths(const std::array<int32_t, kGroupListColumns>& widths) {
    m_surface.SetGroupColumnWidths(widths);
}

std::vector<int32_t> TimelineViews::CheckedGroups() const {
    // Indexes come out in ascending order.
    std::vector<int32_t> groups;
    for (std::size_t g = 0; g < m_checked.size(); ++g) {
        if (m_checked[g]) groups.push_back(static_cast<int32_t>(g));
    }
    return groups;
}

}  // namespace qrn::window
