/*
 * Builds the main window and wires it to the playback logic. The constructor creates the window,
 * its services, the timeline views surface, the source chooser and the skin layout, and hands them
 * to the logic object. It then routes notifications, timer ticks, button ids, dropped files and
 * drive arrivals to that logic. Start shows the window, initialises the logic and passes
 * command-line paths on as a drop. Close shuts the logic down once; the destructor calls it and
 * then closes the sink.
 */
#include "ui/app/PlayerApplication.h"

#include <filesystem>

#include "ui/QtVideoSurface.h"
#include "ui/source/DroppedPathList.h"
#include "window/prefs/BackupFolder.h"
#include "window/prefs/LocaleLanguage.h"
#include "window/prefs/PreferenceKeys.h"
#include "window/prefs/PreferencesLocation.h"
#include "window/services/ControlIds.h"

namespace qrn::ui {

using namespace window;

namespace {

// Where a "UI" folder with replacement skin bitmaps may be: beside the preferences file, then
// in the current folder.
std::vector<std::string> SkinFolders(const std::string& preferencesFile) {
    std::vector<std::string> folders;
    // A bare file name has an empty parent path, and that empty entry is still listed first.
    folders.push_back(std::filesystem::path(preferencesFile).parent_path().string());
    std::error_code error;
    // The error-code overload reports a failure instead of throwing; on failure only the
    // preferences folder is returned.
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (!error) folders.push_back(current.string());
    return folders;
}

}  // namespace

PlayerApplication::PlayerApplication()
    : m_window(std::make_unique<MainWindow>()),
      m_services(std::make_unique<QtWindowServices>(m_window.get(), m_sink)),
      m_viewsSurface(std::make_unique<QtTimelineViewsSurface>(m_window->Grid(), m_window->GroupList())),
      m_preferences(prefs::PreferencesLocation::FilePath(prefs::PreferencesLocation::OfThisProcess())) {
    m_window->RegisterControls(*m_services);
    SourceFolderAccess folder;
    // The folder is read from the preferences on every call, so a newly chosen folder is seen at
    // once; a missing key gives an empty string.
    folder.folderPath = [this] {
        return m_preferences.ReadString(prefs::kSectionFolderPath, prefs::kKeyPath, "");
    };
    folder.browseFolder = [this] {
        return prefs::BackupFolder::Browse(m_preferences, *m_services,
                                           prefs::PreferenceWriter::Caller::kDialog);
    };
    m_sources = std::make_unique<QtSourceChooser>(
        m_window.get(), m_sink, [this] { return m_services->Language(); }, folder, &m_driveWatcher);
    m_layout = std::make_unique<CObjLayout>(
        *m_services,
        SkinFolders(prefs::PreferencesLocation::FilePath(prefs::PreferencesLocation::OfThisProcess())));
    m_logic = std::make_unique<CYQPLAYDlg>(CYQPLAYDlg::Parts{
        *m_services, m_facade, *m_sources, *m_viewsSurface, *m_layout, m_preferences,
        prefs::LocaleLanguage::OfThisProcess(), m_window->VideoFirst(), m_window->VideoSecond()});
    // This can only happen after the logic exists, because the views come from the logic object.
    m_viewsSurface->Connect(m_logic->Views());
    // These handlers capture this; the destructor closes the sink after Close so that no
    // notification reaches a shut-down logic.
    m_sink.SetHandler([this](const Notification& notification) { m_logic->OnNotification(notification); });
    m_services->SetTimerHandler([this](int32_t timerId) { m_logic->OnTimer(timerId); });
    MainWindow::Commands commands;
    commands.button = [this](int32_t id) { OnButton(id); };
    commands.drop = [this](const std::vector<std::string>& paths) { m_logic->OnDropFiles(paths); };
    commands.closing = [this] { Close(); };
    m_window->SetCommands(std::move(commands));
    QObject::connect(&m_driveWatcher, &QtDriveWatcher::DriveAppeared, m_window.get(),
                     [this](int number) { m_logic->OnDriveAppeared(number); });
}

PlayerApplication::~PlayerApplication() {
    Close();
    // Nothing reaches the logic once it is gone.
    m_sink.Close();
}

void PlayerApplication::Start(const std::vector<std::string>& paths) {
    m_window->show();
    m_logic->Initialise();
    if (!paths.empty()) {
        QStringList arguments;
        for (const std::string& path : paths) arguments << QString::fromStdString(path);
        // Command-line paths are turned into the same list a drop produces and follow the drop
        // path.
        m_logic->OnDropFiles(DroppedPathList::FromArguments(arguments));
    }
}

void PlayerApplication::OnButton(int32_t id) {
    switch (id) {
        case kIdOpen:
            m_logic->OnOpen();
            break;
        case kIdPlayPause:
            m_logic->OnPlayPause();
            break;
        case kIdStop:
            m_logic->OnStop();
            break;
        case kIdViewLarge:
            m_logic->OnViewSize(ViewSize::kLarge);
            break;
        case kIdViewMedium:
            m_logic->OnViewSize(ViewSize::kMedium);
            break;
        case kIdViewSmall:
            m_logic->OnViewSize(ViewSize::kSmall);
            break;
        case kIdClose:
            m_window->close();
            break;
        case kIdMinimise:
            m_window->showMinimized();
            break;
        // Ids not listed here are ignored.
        default:
            // The other commands come with the playback controls, the panels and the jobs.
            break;
    }
}

void PlayerApplication::Close() {
    // Both the window's closing command and the destructor call Close; the flag makes Shutdown run
    // only once, for example when the window is closed and the application is destroyed
    // afterwards.
    if (m_shutDown) return;
    m_shutDown = true;
    m_logic->Shutdown();
}

}  // namespace qrn::ui
