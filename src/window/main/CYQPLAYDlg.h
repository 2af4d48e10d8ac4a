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
#include "window/library/TimelineViews.h"
#include "window/library/TimelineViewsHost.h"
#include "window/main/MainWindowNotifications.h"
#include "window/main/MainWindowParts.h"
#include "window/main/MainWindowState.h"
#include "window/main/NotificationRouter.h"
#include "window/prefs/PreferenceStore.h"
#include "window/services/WindowServices.h"

namespace qrn {
class YQCtrl;
class VideoSurface;
}  // namespace qrn

namespace qrn::window {

class CYQPLAYDlg : private MainWindowNotifications, private TimelineViewsHost {
public:
    struct Parts {
        WindowServices& services;
        YQCtrl& facade;
        SourceChooser& sources;
        // What the group list and the grid show (the views' logic is the main window's).
        TimelineViewsSurface& viewsSurface;
        CObjLayout& layout;
        prefs::PreferenceStore& preferences;
        // The language of the user's locale, for a run whose preferences name none.
        uint16_t userLanguage = 1033;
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

    // Every notification of the window's queue comes here, and every window timer.
    void OnNotification(const Notification& notification);
    void OnTimer(int32_t timerId);
    // A drive of the drive list appeared (or got a medium): opened as at start when no source
    // is open and it holds a recorder card that accepts the card password.
    void OnDriveAppeared(int32_t driveNumber);
    void SetMapPage(MapPage* page) { m_mapPage = page; }

    const MainWindowState& State() const { return m_state; }
    TimelineViews& Views() { return m_views; }

private:
    // Source opening (CYQPLAYDlgSource.cpp).
    void AutoOpenCard();
    std::optional<SourceDrive> FirstAcceptingDrive(const std::vector<SourceDrive>& drives,
                                                   const std::string& password) const;
    void OpenSource(bool fromDrop);
    void ResetForOpen();
    void OpenChosenCard(const SourceDialogResult& choice);
    void OpenPathList(const SourceDialogResult& choice);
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

    // TimelineViewsHost (CYQPLAYDlgViews.cpp).
    int32_t CurrentRecording() const override;
    void SetCurrentRecording(int32_t recording) override;
    void SwitchRepeatOff() override;
    void ResetSpeed() override;
    void PositionPausedAt(int32_t index) override;
    void MarkPaused() override;
    void RunPlayPause() override;
    void DrainPendingPlayNext() override;
    void EnableSliders() override;
    void SetMapStatus(const std::string& status) override;
    void CallMapFunction(const std::string& function) override;
    void ReshowMapWindow() override;

    void ApplyControlState(ControlState state);
    void EnableSourceViews(bool enabled);
    void ShowPlayPause();
    void ShowMessage(const std::string& text, MessageIcon icon, bool warningCaption);
    void TracePlatform() const;

    Parts m_parts;
    MainWindowState m_state;
    NotificationRouter m_router{*this, m_parts.services.Notifications()};
    TimelineViews m_views{m_parts.services, *this, m_parts.viewsSurface};
    MapPage* m_mapPage = nullptr;
    // The recording to come back to after a delete (0-based).
    int32_t m_rememberedRecording = 0;
    std::string m_lastSource;
    int32_t m_mapChoice = 0;
};

}  // namespace qrn::window
