#pragma once
// A small recording stand-in for the window services: the preferences need message boxes, texts
// and the folder picker; every box shown and every picker opened is kept for the test to check,
// and the picker answers from a list the test fills.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "FakeWindowServices.h"
#include "base/QueueNotifySink.h"
#include "base/StringTable.h"
#include "window/services/WindowServices.h"

namespace qrn::window::prefs::test {

class PrefsFakeWindowServices : public window::test::FakeWindowServices {
public:
    struct FolderPick {
        std::string title;
        std::string startFolder;
    };

    NotifySink& Notifications() override { return m_sink; }

    MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override {
        boxes.push_back(request);
        return MessageAnswer::kOk;
    }

    void SetLanguage(uint16_t language) override { m_language = language; }
    uint16_t Language() const override { return m_language; }
    std::string Text(int32_t id) const override { return std::string(StringTable::Text(id, m_language)); }

    void EnableControl(int32_t, bool) override {}
    void ShowControl(int32_t, bool) override {}
    void MoveControl(int32_t, const Rect&) override {}
    void SetControlText(int32_t, const std::string&) override {}
    void SetToolTip(int32_t, const std::string&) override {}
    void CheckControl(int32_t, bool) override {}
    bool IsControlChecked(int32_t) const override { return false; }
    void FocusControl(int32_t) override {}

    std::optional<std::string> PickFile(const FilePickerRequest&) override { return std::nullopt; }
    // Answers with the next of `folderAnswers`; cancels when none is left.
    std::optional<std::string> PickFolder(const std::string& title, const std::string& startFolder) override {
        folderPicks.push_back({title, startFolder});
        if (folderAnswers.empty()) return std::nullopt;
        std::optional<std::string> answer = folderAnswers.front();
        folderAnswers.pop_front();
        return answer;
    }

    void StartTimer(int32_t, int) override {}
    void StopTimer(int32_t) override {}
    void Repaint() override {}

    // The texts of the boxes shown, in order.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : boxes) texts.push_back(box.text);
        return texts;
    }

    std::vector<MessageBoxRequest> boxes;
    std::vector<FolderPick> folderPicks;
    std::deque<std::optional<std::string>> folderAnswers;

private:
    QueueNotifySink m_sink;
    uint16_t m_language = StringTable::kEnglish;
};

}  // namespace qrn::window::prefs::test
