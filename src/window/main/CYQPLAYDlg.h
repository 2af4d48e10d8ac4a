#pragma once
// The main window's logic: start-up and shutdown, opening a source by command, by a drop or by
// itself at start, the notifications of the engine and the card jobs, the controls' states,
// and the play/pause, stop and view-size commands. It reaches the window system only through
// WindowServices, the core only through the facade, and the other parts of the window through
// the interfaces of MainWindowParts.h. Window thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Notification.h"
#include "control/SourceOpenResult.h"
#include "jobs/JobGroup.h"
#include "window/layout/CObjLayout.h"
#include "window/main/MainWindowNotifications.h"
#include "window/main/MainWindowParts.h"
#include "window/main/MainWindowState.h"
#include "window/main/NotificationRouter.h"
#include "window/services/WindowServices.h"

namespace qrn {
class YQCtrl;
class VideoSurface;
}  // namespace qrn

namespace qrn::window {

class CYQPLAYDlg : private MainWindowNotifications {
public:
    struct Parts {
        WindowServices& services;
        YQCtrl& facade;
        SourceChooser& sources;
        TimelineViews& views;
        CObjLayout& layout;
        WindowPreferences& preferences;
        // The two camera channels' video areas.
        VideoSurface* videoFirst = nullptr;
        VideoSurface* videoSecond = nullptr;
    };

    explicit CYQPLAYDlg(Parts parts);
    CYQPLAYDlg(const CYQPLAYDlg&) = delete;
    CYQPLAYDlg& operator=(const CYQPLAYDlg&) = delete;

    // The start-up order: language, platform checks, hidden skin buttons, the facade and its
    // engine, control state Initial, the layout, and the automatic opening of a card.
    void Initialise();
    // The shutdown order: playback stops, the source closes, the facade stops; then the
    // preferences are written.
    void Shutdown();

    // Commands.
    void OnOpen();
    void OnDropFiles(const std::vector<std::string>& paths);
    void OnPlayPause();
    void OnStop();
    void OnViewSize(ViewSize size);
    // Starts a card job on the groups chosen in the group list, with the progress step of one
    // notification; false when the facade refused it.
    bool StartGroupJob(JobEvent event, std::vector<JobGroup> groups, SplitMode splitMode,
                       double progressStep);

    // Every notification of the window's queue comes here.
    void OnNotification(const Notification& notification);
    void SetMapPage(MapPage* page) { m_mapPage = page; }

    const MainWindowState& State() const { return m_state; }

private:
    // Source opening (CYQPLAYDlgSource.cpp).
    void AutoOpenCard();
    int32_t FirstAcceptingDrive(const std::vector<std::string>& drives, const std::string& password) const;
    void OpenSource(bool fromDrop);
    void ResetForOpen();
    void OpenChosenCard(const SourceChoice& choice);
    void OpenPathList(const std::vector<std::string>& paths);
    bool ReportCardOutcome(const SourceOpenResult& result, const std::string& cardPath);
    void ShowLoadedSource();
    void CloseSource();
    void ReloadAfterJob(bool afterDelete);

    // Notifications (CYQPLAYDlg.cpp, CYQPLAYDlgPanels.cpp).
    void OnPlayEnd() override;
    void OnJobDone() override;
    void OnJobProgress() override;
    void OnPlayNext(int32_t recording) override;
    void OnGpsFix(const GpsValEntry& fix) override;
    void OnJobError(int32_t code) override;
    void OnRepairDone() override;
    void OnMapReady() override;
    void OnGSensorData(const std::vector<GSensorSample>& samples) override;
    void OnGSensorHeader(const GSensorHeader& header) override;
    void OnPosition(int64_t frame) override;
    void OnPositionRange(int64_t frameCount) override;
    void OnPositionReset() override;
    void OnGSensorClosed() override;
    void OnMapClosed() override;
    void OnPanelToggle(int32_t panelId) override;
    void OnSourceClosed() override;
    void OnMapReshow() override;
    void OnJobMessage(int32_t textId) override;
    void OnGSensorEnd() override;
    void OnSnapshotFailed(int32_t textId, const std::string& file) override;
    void OnSliderMoving(int32_t controlId, int32_t value) override;
    void OnSliderSet(int32_t controlId, int32_t value) override;

    void ApplyControlState(ControlState state);
    void EnableSourceViews(bool enabled);
    void ShowPlayPause();
    void ResetSpeed();
    void SwitchRepeatOff();
    void ShowMessage(const std::string& text, MessageIcon icon, bool warningCaption);
    void SetMapStatus(const char* status);
    void TracePlatform() const;

    Parts m_parts;
    MainWindowState m_state;
    NotificationRouter m_router{*this, m_parts.services.Notifications()};
    MapPage* m_mapPage = nullptr;
    // The recording to come back to after a delete (0-based).
    int32_t m_rememberedRecording = 0;
    // Whether a drive accepted the empty password in the last check before the dialog.
    bool m_cardAcceptedEmptyPassword = false;
    std::string m_lastSource;
};

}  // namespace qrn::window
