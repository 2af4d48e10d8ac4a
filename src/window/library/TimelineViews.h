#pragma once
// The main window's two views of the loaded recordings: the group list (one row per group of
// consecutive recordings) and the recording grid (one row per recording), built from the
// facade's timeline; the focus moves by clicks, by the engine's recording switches (8027) and
// by the playback controls, and clicks position the playback.
//
// Threads: everything runs on the window's thread.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Timeline.h"
#include "window/library/TimelineViewsSurface.h"

namespace qrn::window {

class TimelineViewsHost;
class WindowServices;

// The last jump of the current recording.
struct JumpRecord {
    enum Direction : int32_t { kNone = 0, kSame = 1, kBackwards = 2, kForwards = 3 };
    int32_t direction = kNone;
    int32_t distance = 0;  // in recordings
    bool operator==(const JumpRecord&) const = default;
};

class TimelineViews {
public:
    // The window timer that enables the group list again after a double click on it.
    static constexpr int32_t kListReenableTimer = 1034;
    static constexpr int kListReenableMilliseconds = 500;
    static constexpr int32_t kGridHeaderHeight = 23;
    static constexpr int32_t kGridRowHeight = 24;
    // The widths the group list's columns are created with; the skin layout sets them later.
    static constexpr std::array<int32_t, kGroupListColumns> kInitialColumnWidths{180, 80, 172, 120, 120};

    TimelineViews(WindowServices& services, TimelineViewsHost& host, TimelineViewsSurface& surface);

    // Gives the group list its columns (titles and first widths) and the views their accessible
    // names, at start.
    void CreateColumns();
    // Builds both views' contents from `timeline` (a copy is kept: the views show what they were
    // built from until the next build). The group list is filled, the current recording becomes
    // 0, the sliders are enabled and the map window shown again; the grid is filled by
    // SetGridDate, which the caller runs when it enables the views. An empty timeline: warning
    // 302, empty views, false.
    bool Build(const Timeline& timeline);
    // Empties both views (the source was closed).
    void Clear();
    // Texts in the current language again: the column titles, the group list's suffixes, the
    // grid (by SetGridDate) and the accessible names.
    void Retext();

    // Fills the grid from the timeline and selects the current recording again.
    void SetGridDate();
    // Scrolls the grid to recording `index` (0-based), selecting it when `select` is set.
    void UpdateGridScroll(int32_t index, bool select);
    // Moves the focus to the current recording, or one recording on when `forward` is set.
    void UpdateFileFocus(bool forward);
    // 8027: the engine now plays recording `index` (0-based).
    void OnPlayNext(int64_t index);
    // Makes recording `recording` (1-based) current and records the jump; whether the current
    // recording moved.
    bool CheckGridFileIndx(int32_t recording);

    // Clicks on grid row `row` (1-based recording row; 0 is the header) and on group row `row`
    // (0-based).
    void OnGridClick(int32_t row);
    void OnGridDoubleClick(int32_t row);
    void OnGroupClick(int32_t row);
    void OnGroupDoubleClick(int32_t row);
    void OnGroupChecked(int32_t row, bool checked);
    // A window timer ran out; whether it was one of the views'.
    bool OnTimer(int32_t timerId);

    // The layout sets the group list's column widths.
    void SetGroupColumnWidths(const std::array<int32_t, kGroupListColumns>& widths);

    const Timeline& GetTimeline() const { return m_timeline; }
    int32_t RecordingCount() const { return static_cast<int32_t>(m_timeline.Entries().size()); }
    int32_t FocusedGroup() const { return m_focusedGroup; }
    const JumpRecord& LastJump() const { return m_lastJump; }
    // The groups whose check boxes are ticked, in order (what the card jobs work on).
    std::vector<int32_t> CheckedGroups() const;
    // The timeline index of group `group`'s first recording, found by the group start markers;
    // -1 when there is no such group.
    int32_t FirstRecordingOfGroup(int32_t group) const;
    // Recording rows that fit a grid `gridHeight` pixels high.
    static int32_t VisibleGridRows(int32_t gridHeight);

private:
    // Column titles and accessible names in the current language.
    void ApplyTexts();
    std::vector<GroupListRow> GroupRows() const;
    GridCellKind CellKind(int32_t index) const;
    int32_t GroupOf(int32_t recording) const;  // 1-based recording; -1 when out of range
    // A recording number past the last one counts on from the first.
    int32_t Wrapped(int32_t recording) const;
    void FocusGroup(int32_t group);
    // Step 4 of a click that moved the current recording: playback there, paused.
    void PositionAt(int32_t index);
    bool IsRecordingRow(int32_t row) const { return row >= 1 && row <= RecordingCount(); }

    WindowServices& m_services;
    TimelineViewsHost& m_host;
    TimelineViewsSurface& m_surface;
    Timeline m_timeline;
    std::vector<bool> m_checked;  // per group
    int32_t m_focusedGroup = -1;
    JumpRecord m_lastJump;
    // The grid row a double click was just handled on: the click that ends the double click is
    // not handled again.
    int32_t m_doubleClickRow = 0;
};

}  // namespace qrn::window
