/*
 * Test doubles for the main window's source selection. ScriptedSources answers as a SourceChooser
 * from public fields that a test fills in beforehand, and it records what each Choose call was
 * started with. CardChoice and PathChoice build the SourceDialogResult values that a test queues
 * as answers. Drive numbers come from the process-wide platform::DriveList, so a fake drive gets a
 * listed number only when its path is found there.
 */
#pragma once
// The source dialog as the main window's tests script it.
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/StringTable.h"
#include "platform/DriveList.h"
#include "window/main/MainWindowParts.h"

namespace qrn::window::test {

class ScriptedSources : public SourceChooser {
public:
    // Each configured path becomes a usable drive whose root, device path and label all equal the
    // path. Its number is the DriveList entry's number for that path, or -1 when the path is not
    // listed.
    std::vector<SourceDrive> UsableDrives() override {
        std::vector<SourceDrive> usable;
        for (const std::string& path : drives) {
            SourceDrive drive;
            drive.type = SourceDrive::kUsable;
            drive.root = drive.devicePath = drive.label = path;
            const auto listed = platform::DriveList::Instance().FindByPath(path);
            drive.number = listed ? listed->number : -1;
            usable.push_back(drive);
        }
        return usable;
    }
    // The password flag is recorded before the queue is checked, so passwordFieldEnabled grows by
    // one on every call, even after the answers run out and Choose returns nullopt.
    std::optional<SourceDialogResult> Choose(const SourceDialogStart& start) override {
        passwordFieldEnabled.push_back(start.passwordEnabled);
        if (answers.empty()) return std::nullopt;
        std::optional<SourceDialogResult> answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<std::string> drives;
    // Replies in call order; a nullopt entry scripts a cancel ahead of later answers.
    std::deque<std::optional<SourceDialogResult>> answers;
    std::vector<bool> passwordFieldEnabled;
};

// A card's choice as the source dialog makes it.
inline SourceDialogResult CardChoice(const std::string& image, const std::string& password) {
    // Builds the drive like UsableDrives does, except that the label stays unset, then hands it
    // with the password to SourceDialogResult::ForCard.
    SourceDrive drive;
    drive.type = SourceDrive::kUsable;
    drive.root = drive.devicePath = image;
    const auto listed = platform::DriveList::Instance().FindByPath(image);
    drive.number = listed ? listed->number : -1;
    return SourceDialogResult::ForCard(drive, password);
}

// A path list's choice: one folder, one recording, or several recordings.
inline SourceDialogResult PathChoice(const std::string& path, SourceForm form) {
    SourceDialogResult choice;
    // The kind is set to 'L' directly, and paths always holds just the one given path, whichever
    // form is passed.
    choice.sourceKind = 'L';
    choice.form = form;
    choice.paths = {path};
    return choice;
}

}  // namespace qrn::window::test
