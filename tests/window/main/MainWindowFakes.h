#pragma once
// Fakes of what the main window's logic talks to: the window services (recording every call),
// the source dialog, the two timeline views, the layout and the preferences.
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/QueueNotifySink.h"
#include "base/StringTable.h"
#include "control/YQCtrl.h"
#include "window/main/MainWindowParts.h"
#include "window/services/WindowServices.h"

namespace qrn::window::test {

struct ShownMessage {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::kInformation;
};

class RecordingServices : public WindowServices {
public:
    NotifySink& Notifications() override { return queue; }
    MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override {
        messages.push_back({request.text, request.caption, request.icon});
        return request.buttons == MessageButtons::kYesNo ? MessageAnswer::kYes : MessageAnswer::kOk;
    }
    void SetLanguage(uint16_t value) override { language = value; }
    uint16_t Language() const override { return language; }
    std::string Text(int32_t id) const override { return std::string(StringTable::Text(id, language)); }
    void EnableControl(int32_t id, bool value) override { enabled[id] = value; }
    void ShowControl(int32_t id, bool value) override { shown[id] = value; }
    void MoveControl(int32_t id, const Rect& rect) override { rects[id] = rect; }
    void SetControlText(int32_t id, const std::string& text) override { texts[id] = text; }
    void SetToolTip(int32_t id, const std::string& text) override { toolTips[id] = text; }
    void CheckControl(int32_t id, bool value) override { checked[id] = value; }
    bool IsControlChecked(int32_t id) const override {
        const auto found = checked.find(id);
        return found != checked.end() && found->second;
    }
    void SetControlValue(int32_t id, int value) override { values[id] = value; }
    void SetControlRange(int32_t id, int minimum, int maximum) override { ranges[id] = {minimum, maximum}; }
    void FocusControl(int32_t id) override { focused = id; }
    std::optional<std::string> PickFile(const FilePickerRequest&) override { return std::nullopt; }
    std::optional<std::string> PickFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void StartTimer(int32_t, int) override {}
    void StopTimer(int32_t) override {}
    void Repaint() override {}

    bool Enabled(int32_t id) const {
        const auto found = enabled.find(id);
        return found != enabled.end() && found->second;
    }

    QueueNotifySink queue;
    uint16_t language = StringTable::kEnglish;
    std::vector<ShownMessage> messages;
    std::map<int32_t, bool> enabled, shown, checked;
    std::map<int32_t, Rect> rects;
    std::map<int32_t, std::string> texts, toolTips;
    std::map<int32_t, int> values;
    std::map<int32_t, std::pair<int, int>> ranges;
    int32_t focused = 0;
};

class ScriptedSources : public SourceChooser {
public:
    std::vector<std::string> CardDrives() override { return drives; }
    std::optional<SourceChoice> Choose(bool passwordEnabled, const std::string&) override {
        passwordFieldEnabled.push_back(passwordEnabled);
        if (answers.empty()) return std::nullopt;
        std::optional<SourceChoice> answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<std::string> drives;
    std::deque<std::optional<SourceChoice>> answers;
    std::vector<bool> passwordFieldEnabled;
};

// Views that show the facade's timeline by its size.
class CountingViews : public TimelineViews {
public:
    explicit CountingViews(const YQCtrl& facade) : m_facade(facade) {}
    bool Build() override {
        rows = static_cast<int>(m_facade.GetTimeline().Groups().size());
        return rows > 0;
    }
    void FillGrid() override { gridRows = static_cast<int>(m_facade.GetTimeline().Entries().size()); }
    void Clear() override { rows = gridRows = 0; }
    void OnPlayNext(int32_t index) override { playNext.push_back(index); }
    void ScrollTo(int32_t index, bool select) override { scrolledTo = select ? index : -1; }
    void RefreshFocus() override { ++focusRefreshes; }

    int rows = 0;
    int gridRows = 0;
    std::vector<int32_t> playNext;
    int32_t scrolledTo = -1;
    int focusRefreshes = 0;

private:
    const YQCtrl& m_facade;
};

class AppliedLayout : public WindowLayout {
public:
    void Apply(ViewSize size) override { applied.push_back(size); }
    void ReText() override { ++reTexts; }
    std::vector<ViewSize> applied;
    int reTexts = 0;
};

class FakePreferences : public WindowPreferences {
public:
    uint16_t Language() override { return language; }
    std::string BackupFolder() override { return "/tmp/"; }
    std::vector<std::string> WriteAtExit(const ExitValues& values) override {
        written = values;
        return failingKeys;
    }
    uint16_t language = StringTable::kEnglish;
    std::optional<ExitValues> written;
    std::vector<std::string> failingKeys;
};

}  // namespace qrn::window::test
