#pragma once
// Fakes of the parts the main window's logic wires: the source dialog, the two timeline views and
// the preferences.
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/StringTable.h"
#include "control/YQCtrl.h"
#include "window/main/MainWindowParts.h"

namespace qrn::window::test {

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
