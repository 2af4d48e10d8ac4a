#pragma once
// A recording fake of the window services and of the source dialog's view: controls are
// remembered by id, message boxes and pickers are answered from queues the test fills.
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/QueueNotifySink.h"
#include "base/StringTable.h"
#include "window/services/WindowServices.h"
#include "window/source/SourceDialogView.h"

namespace qrn::window::test {

class FakeServices : public WindowServices {
public:
    NotifySink& Notifications() override { return m_sink; }
    MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override {
        boxes.push_back(request);
        return MessageAnswer::kOk;
    }
    void SetLanguage(uint16_t language) override { m_language = language; }
    uint16_t Language() const override { return m_language; }
    std::string Text(int32_t id) const override { return std::string(StringTable::Text(id, m_language)); }
    void EnableControl(int32_t id, bool enabled) override { this->enabled[id] = enabled; }
    void ShowControl(int32_t, bool) override {}
    void MoveControl(int32_t, const Rect&) override {}
    void SetControlText(int32_t id, const std::string& text) override { texts[id] = text; }
    void SetToolTip(int32_t id, const std::string& text) override { toolTips[id] = text; }
    void CheckControl(int32_t id, bool checked) override {
        if (checked)
            this->checked.insert(id);
        else
            this->checked.erase(id);
    }
    void SetControlValue(int32_t, int) override {}
    void SetControlRange(int32_t, int, int) override {}
    bool IsControlChecked(int32_t id) const override { return checked.count(id) != 0; }
    void FocusControl(int32_t) override {}
    std::optional<std::string> PickFile(const FilePickerRequest& request) override {
        filePickers.push_back(request);
        return Next(fileAnswers);
    }
    std::optional<std::string> PickFolder(const std::string&, const std::string&) override {
        return Next(folderAnswers);
    }
    void StartTimer(int32_t, int) override {}
    void StopTimer(int32_t) override {}
    void Repaint() override {}

    std::vector<MessageBoxRequest> boxes;
    std::map<int32_t, bool> enabled;
    std::map<int32_t, std::string> texts;
    std::map<int32_t, std::string> toolTips;
    std::set<int32_t> checked;
    std::vector<FilePickerRequest> filePickers;
    std::deque<std::optional<std::string>> fileAnswers;
    std::deque<std::optional<std::string>> folderAnswers;

private:
    static std::optional<std::string> Next(std::deque<std::optional<std::string>>& answers) {
        if (answers.empty()) return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QueueNotifySink m_sink;
    uint16_t m_language = StringTable::kEnglish;
};

// The dialog's view; field texts are what the user typed (the services' texts of the fields
// stand for what the logic wrote into them, and a test may type over them).
class FakeView : public SourceDialogView {
public:
    explicit FakeView(FakeServices& services) : m_services(services) {}

    void SetDriveItems(const std::vector<std::string>& labels) override {
        items = labels;
        selected = -1;
    }
    void SelectDrive(int index) override { selected = index; }
    int SelectedDrive() const override { return selected; }
    std::string FieldText(int32_t id) const override {
        const auto found = m_services.texts.find(id);
        return found == m_services.texts.end() ? std::string() : found->second;
    }
    void EndDialog(bool accepted) override { ended = accepted; }

    std::vector<std::string> items;
    int selected = -1;
    std::optional<bool> ended;

private:
    FakeServices& m_services;
};

}  // namespace qrn::window::test
