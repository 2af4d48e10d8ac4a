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

std::vector<std::string> QtSourceChooser::CardDrives() {
    window::SourceDriveLists lists;
    lists.Build();
    std::vector<std::string> drives;
    for (const window::SourceDrive& drive : lists.Usable()) drives.push_back(drive.root);
    return drives;
}

std::optional<window::SourceChoice> QtSourceChooser::Choose(bool passwordEnabled,
                                                            const std::string& lastSource) {
    QtSourceDialog dialog(m_parent, m_sink, m_language ? m_language() : StringTable::kEnglish, m_folder,
                          m_watcher.data());
    const std::optional<window::SourceDialogResult> result = dialog.Run({passwordEnabled, lastSource});
    if (!result) return std::nullopt;
    return result->ToChoice();
}

}  // namespace qrn::ui
