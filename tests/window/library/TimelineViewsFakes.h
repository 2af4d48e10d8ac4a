/*
 * Records what the timeline views and the main window ask of their surroundings, so tests can
 * check it afterwards instead of driving a real window. FakeServices keeps message boxes, enable
 * states, focus order and running timers. FakeHost logs each host call as a short word, in call
 * order. FakeSurface holds the rows, headers, selection and scroll position last pushed to the two
 * views. Apart from fixed answers they decide nothing: message boxes return kOk, both pickers
 * return no choice, and texts come from StringTable in the current language.
 */
#pragma once
// Recording fakes of what the timeline views talk to: the window services (texts from the string
// table, message boxes, enable states, focus, timers), the main window host and the two views'
// contents.
#include <map>
#include <string>
#include <vector>

#include "FakeWindowServices.h"
#include "base/StringTable.h"
#include "window/library/TimelineViewsHost.h"
#include "window/library/TimelineViewsSurface.h"
#include "window/services/WindowServices.h"

namespace qrn::window::test {

// Discards every notification, so the code under test never receives posted or sent messages back.
class NullSink : public NotifySink {
public:
    void Post(Notification) override {}
    void Send(Notification) override {}
    void Drain(uint32_t) override {}
};

// Extends FakeWindowServices with public containers that the tests read directly; calls the views
// do not need are accepted and ignored.
class FakeServices : public FakeWindowServices {
public:
    std::vector<MessageBoxRequest> boxes;
    // Holds the last state set per control id. A control never touched has no entry, and
    // operator[] on a missing id reads false.
    std::map<int32_t, bool> enabled;
    std::vector<int32_t> focused;
    std::map<int32_t, int> timers;  // running timers: id -> milliseconds
    int repaints = 0;
    uint16_t language = StringTable::kEnglish;

    NotifySink& Notifications() override { return m_sink; }
    // Every box is answered kOk, so code that branches on the user's choice always takes the OK
    // path.
    MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override {
        boxes.push_back(request);
        return MessageAnswer::kOk;
    }
    void SetLanguage(uint16_t value) override { language = value; }
    uint16_t Language() const override { return language; }
    // Looked up at each call, so a SetLanguage before a retext changes the strings the views
    // receive.
    std::string Text(int32_t id) const override { return std::string(StringTable::Text(id, language)); }
    void EnableControl(int32_t id, bool value) override { enabled[id] = value; }
    void ShowControl(int32_t, bool) override {}
    void MoveControl(int32_t, const Rect&) override {}
    void SetControlText(int32_t, const std::string&) override {}
    void SetToolTip(int32_t, const std::string&) override {}
    void CheckControl(int32_t, bool) override {}
    bool IsControlChecked(int32_t) const override { return false; }
    void FocusControl(int32_t id) override { focused.push_back(id); }
    // Both pickers report a cancelled choice.
    std::optional<std::string> PickFile(const FilePickerRequest&) override { return std::nullopt; }
    std::optional<std::string> PickFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    // Starting an id again overwrites its period and StopTimer erases it, so the map holds only
    // timers still running.
    void StartTimer(int32_t id, int milliseconds) override { timers[id] = milliseconds; }
    void StopTimer(int32_t id) override { timers.erase(id); }
    void Repaint() override { ++repaints; }

private:
    NullSink m_sink;
};

// The main window's side: its current recording, and every call in order as a word.
class FakeHost : public TimelineViewsHost {
public:
    // Zero stands for no current recording; other values are 1-based recording numbers, e.g.
    // current 1 and a click on grid row 4 position 0-based index 3.
    int32_t current = 0;
    std::vector<std::string> calls;
    std::vector<int32_t> positions;  // PositionPausedAt's indices

    int32_t CurrentRecording() const override { return current; }
    void SetCurrentRecording(int32_t recording) override { current = recording; }
    void SwitchRepeatOff() override { calls.push_back("repeat-off"); }
    void ResetSpeed() override { calls.push_back("speed"); }
    void PositionPausedAt(int32_t index) override {
        calls.push_back("position");
        positions.push_back(index);
    }
    void MarkPaused() override { calls.push_back("paused"); }
    void RunPlayPause() override { calls.push_back("play-pause"); }
    void DrainPendingPlayNext() override { calls.push_back("drain"); }
    void EnableSliders() override { calls.push_back("sliders"); }
    // Status and function calls share the "map:" prefix, so a log entry alone does not tell which
    // of the two produced it.
    void SetMapStatus(const std::string& status) override { calls.push_back("map:" + status); }
    void CallMapFunction(const std::string& function) override { calls.push_back("map:" + function); }
    void ReshowMapWindow() override { calls.push_back("map-reshow"); }

    // Counts exact matches only, e.g. Count("map") is 0 for a log holding "map:ready".
    int Count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls) n += c == call ? 1 : 0;
        return n;
    }
};

class FakeSurface : public TimelineViewsSurface {
public:
    std::array<std::string, kGroupListColumns> columns;
    std::array<int32_t, kGroupListColumns> widths{};
    std::vector<GroupListRow> groups;
    // Both stay -1 until a group row is selected or scrolled into view.
    int32_t selectedGroup = -1;
    int32_t visibleGroup = -1;
    std::string labelHeader, timeHeader;
    std::vector<GridRow> grid;
    // Start values: row 0 and top row 1 are what the grid reports before anything is selected or
    // scrolled, and 400 is what GridHeight returns until a test sets height.
    int32_t selectedRow = 0;
    int32_t topRow = 1;
    int32_t height = 400;
    std::string gridName, listName;

    void SetGroupColumns(const std::array<std::string, kGroupListColumns>& titles) override {
        columns = titles;
    }
    void SetGroupColumnWidths(const std::array<int32_t, kGroupListColumns>& w) override { widths = w; }
    void SetGroupRows(const std::vector<GroupListRow>& rows) override { groups = rows; }
    void SelectGroupRow(int32_t row) override { selectedGroup = row; }
    void EnsureGroupRowVisible(int32_t row) override { visibleGroup = row; }
    void SetGridHeader(const std::string& label, const std::string& time) override {
        labelHeader = label;
        timeHeader = time;
    }
    void SetGridRows(const std::vector<GridRow>& rows) override { grid = rows; }
    void SelectGridRow(int32_t row) override { selectedRow = row; }
    void ScrollGridTo(int32_t row) override { topRow = row; }
    int32_t GridHeight() const override { return height; }
    void SetAccessibleNames(const std::string& g, const std::string& l) override {
        gridName = g;
        listName = l;
    }
};

}  // namespace qrn::window::test
