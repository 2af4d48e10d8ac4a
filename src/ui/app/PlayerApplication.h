#pragma once
// The desktop application's parts, made and wired in order: the notification queue, the main
// window and its services, the views, the preferences, the source dialog, the skin layout, the
// facade and the main window's logic. Everything lives on the GUI thread.
#include <memory>
#include <string>
#include <vector>

#include "control/YQCtrl.h"
#include "ui/library/QtTimelineViewsSurface.h"
#include "ui/main/MainWindow.h"
#include "ui/services/QtNotifySink.h"
#include "ui/services/QtWindowServices.h"
#include "ui/source/QtDriveWatcher.h"
#include "ui/source/QtSourceChooser.h"
#include "window/layout/CObjLayout.h"
#include "window/main/CYQPLAYDlg.h"
#include "window/prefs/IniPreferenceStore.h"

namespace qrn::ui {

class PlayerApplication {
public:
    PlayerApplication();
    ~PlayerApplication();
    PlayerApplication(const PlayerApplication&) = delete;
    PlayerApplication& operator=(const PlayerApplication&) = delete;

    // Shows the window and runs the start-up order; `paths` (from the command line) are then
    // opened as if dropped.
    void Start(const std::vector<std::string>& paths);

    MainWindow& Window() { return *m_window; }
    window::CYQPLAYDlg& Logic() { return *m_logic; }

private:
    void OnButton(int32_t id);
    void Close();

    QtNotifySink m_sink;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QtWindowServices> m_services;
    std::unique_ptr<QtTimelineViewsSurface> m_viewsSurface;
    window::prefs::IniPreferenceStore m_preferences;
    QtDriveWatcher m_driveWatcher;
    std::unique_ptr<QtSourceChooser> m_sources;
    std::unique_ptr<window::CObjLayout> m_layout;
    YQCtrl m_facade;
    std::unique_ptr<window::CYQPLAYDlg> m_logic;
    bool m_shutDown = false;
};

}  // namespace qrn::ui
