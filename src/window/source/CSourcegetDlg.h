#pragma once
// The source dialog's logic: what to play, a recorder card in a drive of the drive list, one
// AVI file, or a folder. It only chooses and hands over; the main window opens the source.
// The controls are reached through the window services by id (SourceDialogIds.h) and, for the
// drop-down list and the fields' texts, through the dialog's view.
//
// Threads: the window's thread only.
#include <string>

#include "window/services/WindowServices.h"
#include "window/source/SourceDialogResult.h"
#include "window/source/SourceDialogView.h"
#include "window/source/SourceDriveLists.h"
#include "window/source/SourceFolderAccess.h"

namespace qrn::window {

struct SourceDialogStart {
    // Off when the main window's last drive check found a card accepting the empty password.
    bool passwordEnabled = true;
    // The drive text of the source opened last: that drive is preselected.
    std::string lastSourcePath;
};

class CSourcegetDlg {
public:
    // Adds a card image file to the drive list: its number, or -1.
    using AddCardImage = std::function<int(const std::string& path)>;

    CSourcegetDlg(WindowServices& services, SourceDialogView& view, SourceFolderAccess folder,
                  SourceDriveLists lists = SourceDriveLists(), AddCardImage addImage = {});

    void OnInitDialog(const SourceDialogStart& start);
    // A button or radio of the dialog was pressed.
    void OnCommand(int32_t id);
    // The user chose a drive in the drop-down list.
    void OnDriveSelected();
    // The close box (or Escape).
    void OnClose();
    // The drive list changed while the dialog is open: the list is rebuilt, the chosen drive
    // kept when it is still there.
    void OnDrivesChanged();

    // What the dialog chose; meaningful once it ended with "OK".
    const SourceDialogResult& Result() const { return m_result; }
    bool Accepted() const { return m_accepted; }
    SourceChoiceKind Kind() const { return m_kind; }
    const SourceDriveLists& Lists() const { return m_lists; }

private:
    void SetTexts();
    void Choose(SourceChoiceKind kind);
    void FillDrives(const std::string& preferredRoot);
    const SourceDrive* SelectedDrive() const;
    void BrowseFile();
    void BrowseFolder();
    void AddImage();
    void Apply();
    bool ApplyCard();

    WindowServices& m_services;
    SourceDialogView& m_view;
    SourceFolderAccess m_folder;
    SourceDriveLists m_lists;
    AddCardImage m_addImage;
    SourceChoiceKind m_kind = SourceChoiceKind::kCard;
    SourceDialogResult m_result;
    bool m_accepted = false;
};

}  // namespace qrn::window
