#pragma once
// The source dialog's fakes: the window services and the dialog's view.
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FakeWindowServices.h"
#include "window/source/SourceDialogView.h"

namespace qrn::window::test {

// The shared recording fake, with what the dialog's tests read kept by id: the texts written
// (a test may type over a field's), enable states, tooltips, boxes and picker requests; pickers
// are answered from the queues.
class FakeServices : public FakeWindowServices {
public:
    MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override {
        boxes.push_back(request);
        return FakeWindowServices::ShowMessageBox(request);
    }
    void EnableControl(int32_t id, bool enabled) override {
        this->enabled[id] = enabled;
        FakeWindowServices::EnableControl(id, enabled);
    }
    void SetControlText(int32_t id, const std::string& text) override {
        texts[id] = text;
        FakeWindowServices::SetControlText(id, text);
    }
    void SetToolTip(int32_t id, const std::string& text) override {
        toolTips[id] = text;
        FakeWindowServices::SetToolTip(id, text);
    }
    std::optional<std::string> PickFile(const FilePickerRequest& request) override {
        filePickers.push_back(request);
        return Next(fileAnswers);
    }
    std::optional<std::string> PickFolder(const std::string&, const std::string&) override {
        return Next(folderAnswers);
    }

    std::vector<MessageBoxRequest> boxes;
    std::map<int32_t, bool> enabled;
    std::map<int32_t, std::string> texts;
    std::map<int32_t, std::string> toolTips;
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
