#pragma once
// The main window's source chooser on Qt: the usable drives of the drive list, and the source
// dialog run modally over the main window.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "ui/services/QtNotifySink.h"
#include "window/main/MainWindowParts.h"
#include "window/source/SourceFolderAccess.h"

namespace qrn::ui {

class QtDriveWatcher;

class QtSourceChooser : public window::SourceChooser {
public:
    // `language` gives the language of the run when the dialog is shown; `watcher` (may be
    // null) keeps the dialog's drive list current.
    QtSourceChooser(QWidget* parent, QtNotifySink& sink, std::function<uint16_t()> language,
                    window::SourceFolderAccess folder, QtDriveWatcher* watcher = nullptr);

    std::vector<window::SourceDrive> UsableDrives() override;
    std::optional<window::SourceDialogResult> Choose(const window::SourceDialogStart& start) override;

private:
    QPointer<QWidget> m_parent;
    QtNotifySink& m_sink;
    std::function<uint16_t()> m_language;
    window::SourceFolderAccess m_folder;
    QPointer<QtDriveWatcher> m_watcher;
};

}  // namespace qrn::ui
