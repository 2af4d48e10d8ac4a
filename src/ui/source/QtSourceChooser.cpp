/*
 * Implements window::SourceChooser on Qt. Usable drives come from a drive list built afresh on
 * each call, and each choice runs a new modal QtSourceDialog.
 */
#include "ui/source/QtSourceChooser.h"

#include "base/StringTable.h"
#include "ui/source/QtDriveWatcher.h"
#include "ui/source/QtSourceDialog.h"
#include "window/source/SourceDriveLists.h"

namespace qrn::ui {

QtSourceChooser::QtSourceChooser(QWidget* parent, QtNotifySink& sink, std::function<uint16_t()> language,
                                 window::SourceFolderAccess folder, QtDriveWatcher* watcher)
    : m_parent(parent),
      m_sink(sink),
      m_language(std::move(language)),
      m_folder(std::move(folder)),
      m_watcher(watcher) {}

std::vector<window::SourceDrive> QtSourceChooser::UsableDrives() {
    window::SourceDriveLists lists;
    lists.Build();
    return lists.Usable();
}

std::optional<window::SourceDialogResult> QtSourceChooser::Choose(const window::SourceDialogStart& start) {
    // The language is asked for at each showing, with English when no function was given. A
    // watcher that has been destroyed reads as null through the QPointer.
    QtSourceDialog dialog(m_parent, m_sink, m_language ? m_language() : StringTable::kEnglish, m_folder,
                          m_watcher.data());
    return dialog.Run(start);
}

}  // namespace qrn::ui
