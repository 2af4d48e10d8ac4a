/*
 * Runs the main window's start-up and shutdown, reacts to the notifications of the engine and the
 * card jobs, and carries out the play/pause, stop and view-size commands. Each notification enters
 * through OnNotification, which hands it to the router; the router then calls the matching private
 * handler. The handlers share their state through m_state: the paused flag, the speed index, the
 * job mode flags and the job's progress. A card job starts in StartGroupJob, which sets the mode
 * flags and shows the progress bar. It then advances through OnJobProgress and ends in OnJobDone,
 * which reads those flags to decide whether the source must be reloaded.
 */
#include "window/main/CYQPLAYDlg.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>

#include "base/TextIds.h"
#include "control/YQCtrl.h"
#include "playback/engine/MediaPlayCtrl.h"
#include "window/main/MainWindowTrace.h"
#include "window/main/TextFormat.h"
#include "window/services/ControlIds.h"

namespace qrn::window {

namespace {

// The text OnRepairDone shows.
constexpr int32_t kTextRepairComplete = 336;
// The progress bar shows whole percents.
constexpr int kProgressMaximum = 100;

}  // namespace

CYQPLAYDlg::CYQPLAYDlg(Parts parts) : m_parts(parts) {}

void CYQPLAYDlg::Initialise() {
    WindowServices& services = m_parts.services;
    m_state.language = m_parts.preferences.Language();
    // Set first, so that any message later in start-up, such as one from the automatic card
    // opening, comes in the stored language.
    services.SetLanguage(m_state.language);
    TracePlatform();
    for (int32_t id = kFirstHiddenSkinButton; id <= kLastHiddenSkinButton; ++id)
        services.ShowControl(id, false);
    YQCtrl& facade = m_parts.facade;
    // The facade gets the window's notification queue and both video areas before CreateEngine
    // runs.
    facade.SetWindows(&services.Notifications());
    facade.SetVideoWindows(m_parts.videoFirst, m_parts.videoSecond);
    facade.CreateEngine();
    ApplyControlState(ControlState::kInitial);
    m_parts.layout.Initialise();
    m_state.backupFolder = m_parts.preferences.BackupFolder();
    // The bar counts whole percents from 0 to 100 and stays hidden until StartGroupJob shows it.
    services.SetControlRange(kIdProgressBar, 0, kProgressMaximum);
    services.ShowControl(kIdProgressBar, false);
    m_parts.layout.Apply(false);
    m_state.sourceKind = SourceKind::kCard;
    m_state.rotationOn = false;
    ShowPlayPause();
    services.FocusControl(kIdOpen);
    // Runs last, once the layout and the play/pause button are in place, because opening a card
    // builds the views and sets the controls.
    AutoOpenCard();
}

void CYQPLAYDlg::Shutdown() {
    YQCtrl& facade = m_parts.facade;
    // Only an open source is stopped and closed; the job and the engine are stopped either way.
    if (m_state.sourceOpen) {
        facade.Stop();
        facade.CloseSource();
        m_state.sourceOpen = false;
    }
    facade.StopJob();
    facade.DestroyEngine();
    WindowPreferences::ExitValues values;
    // Whether a map page is open is written with the exit values.
    values.mapOpen = m_mapPage != nullptr;
    values.language = m_state.language;
    // Every failed write is reported; the others still run.
    for (const std::string& key : m_parts.preferences.WriteAtExit(values)) {
        MAINWINDOW_TRACE("CYQPLAYDlg: the preference %s was not written\n", key.c_str());
        // One warning box is shown for each key that failed.
        ShowMessage(m_parts.services.Text(310), MessageIcon::kWarning, true);
    }
}

void CYQPLAYDlg::TracePlatform() const {
    // The system's version, as the start-up trace has always shown it; nothing depends on it.
    utsname name{};
    int major = 0;
    int minor = 0;
    // The zeros stay when uname fails or the release has no leading numbers. A release of "6.1.0"
    // gives 6 and 1.
    if (uname(&name) == 0) std::sscanf(name.release, "%d.%d", &major, &minor);
    MAINWINDOW_TRACE("dwMajorVersion = %d, dwMinorVersion = %d\n", major, minor);
}

void CYQPLAYDlg::OnNotification(const Notification& notification) {
    m_router.Route(notification);
}

void CYQPLAYDlg::OnPlayNext(int32_t recording) {
    // m_state follows the engine before the views move their focus.
    m_state.currentRecording = recording;
    m_parts.views.OnPlayNext(recording);
}

void CYQPLAYDlg::OnRepairDone() {
    ShowMessage(m_parts.services.Text(kTextRepairComplete), MessageIcon::kInformation, false);
}

void CYQPLAYDlg::OnPosition(int64_t frame) {
    m_parts.services.SetControlValue(kIdPositionSlider, static_cast<int>(frame));
}

void CYQPLAYDlg::OnPositionReset() {
    m_parts.services.Repaint();
}

void CYQPLAYDlg::OnSourceClosed() {
    CloseSource();
}

void CYQPLAYDlg::OnPlayEnd() {
    // The end of playback leaves the window paused and at normal speed.
    m_state.paused = true;
    ShowPlayPause();
    ResetSpeed();
}

bool CYQPLAYDlg::StartGroupJob(JobEvent event, std::vector<JobGroup> groups, SplitMode splitMode,
                               double progressStep) {
    WindowServices& services = m_parts.services;
    // A non-zero result means the facade refused the job, and nothing in the window changes.
    if (m_parts.facade.BackupFATByGroup(event, std::move(groups), splitMode) != 0) return false;
    // Each flag compares the event with a different value, so at most one is set. OnJobDone reads
    // them to tell a job that changed the card from one that did not.
    m_state.deleteMode = event == JobEvent::kDeleteByGroup;
    m_state.unlockMode = event == JobEvent::kUnlockByGroup;
    m_state.repairStarted = event == JobEvent::kRepairByGroup;
    m_state.kmlExportMode = event == JobEvent::kKmlByGroup;
    // Kept for ReloadAfterJob after a delete; "no recording" (-1) is stored as 0.
    m_rememberedRecording = std::max(m_state.currentRecording, 0);
    // Backup and KML export use the job-running control state. The other jobs instead disable
    // these controls one by one, both views included.
    if (event == JobEvent::kBackupByGroup || event == JobEvent::kKmlByGroup) {
        ApplyControlState(ControlState::kJobRunning);
    } else {
        for (const int32_t id : {kIdOpen, kIdPlayPause, kIdSnapshot, kIdSave, kIdSlow, kIdFast, kIdToolbox,
                                 kIdGroupList, kIdGrid})
            services.EnableControl(id, false);
    }
    m_state.jobRunning = true;
    // OnJobProgress adds 100 × step per notification, so a step of 0.25 reaches 100 after four
    // notifications.
    m_state.jobProgress = 0;
    m_state.jobProgressStep = progressStep;
    services.SetControlValue(kIdProgressBar, 0);
    services.ShowControl(kIdProgressBar, true);
    services.Repaint();
    return true;
}

void CYQPLAYDlg::OnJobProgress() {
    if (m_mapPage != nullptr) m_mapPage->SetStatus("ready");
    // The sum can pass 100 when the step does not divide it evenly. With a step of 0.3 it goes 30,
    // 60, 90, 120, and the bar keeps showing 90.
    m_state.jobProgress += kProgressMaximum * m_state.jobProgressStep;
    if (m_state.jobProgress <= kProgressMaximum)
        m_parts.services.SetControlValue(kIdProgressBar, static_cast<int>(m_state.jobProgress));
    MAINWINDOW_TRACE("SetPos %f\n", m_state.jobProgress);
}

void CYQPLAYDlg::OnJobDone() {
    WindowServices& services = m_parts.services;
    // The job is stopped first, then the controls are brought back to the loaded state.
    m_parts.facade.StopJob();
    ApplyControlState(ControlState::kLoaded);
    services.EnableControl(kIdOpen, true);
    services.EnableControl(kIdToolbox, true);
    EnableSourceViews(true);
    services.ShowControl(kIdProgressBar, false);
    m_state.jobProgress = 0;
    // After a KML export of a path list, save, delete, unlock and repair are disabled again after
    // the loaded state was applied.
    if (m_state.kmlExportMode) {
        if (m_state.sourceKind == SourceKind::kPathList) {
            for (const int32_t id : {kIdSave, kIdDelete, kIdUnlock, kIdRepair})
                services.EnableControl(id, false);
        }
        m_state.kmlExportMode = false;
    }
    // The flags are read before they are cleared, so ReloadAfterJob still learns whether a delete
    // ran.
    const bool changedTheSource = m_state.deleteMode || m_state.unlockMode || m_state.repairStarted;
    const bool afterDelete = m_state.deleteMode;
    m_state.deleteMode = m_state.unlockMode = m_state.repairStarted = false;
    // Only a delete, unlock or repair reloads the source. After other jobs the facade is only told
    // the job ended.
    if (changedTheSource) {
        ReloadAfterJob(afterDelete);
    } else {
        m_parts.facade.JobEnded();
    }
    m_state.jobRunning = false;
    if (m_mapPage != nullptr) m_mapPage->Reshow();
    services.Repaint();
}

void CYQPLAYDlg::OnJobError(int32_t code) {
    constexpr int32_t kCardWriteProtected = -9;
    // Only the write-protected card error (-9) is handled here; every other code returns at once.
    if (code != kCardWriteProtected) return;
    WindowServices& services = m_parts.services;
    ShowMessage(services.Text(kTextCardLocked), MessageIcon::kWarning, false);
    ApplyControlState(ControlState::kLoaded);
    services.EnableControl(kIdOpen, true);
    services.EnableControl(kIdToolbox, true);
    EnableSourceViews(true);
    services.ShowControl(kIdProgressBar, false);
    m_state.jobProgress = 0;
}

void CYQPLAYDlg::OnPositionRange(int64_t frameCount) {
    // The slider spans frames 0 to count − 1, capped at INT32_MAX. 250 frames give 0..249, and
    // fewer than two frames give 0..0.
    const int maximum = frameCount < 2 ? 0 : static_cast<int>(std::min<int64_t>(frameCount - 1, INT32_MAX));
    m_parts.services.SetControlRange(kIdPositionSlider, 0, maximum);
}

void CYQPLAYDlg::OnJobMessage(int32_t textId) {
    ShowMessage(m_parts.services.Text(textId), MessageIcon::kWarning, false);
}

void CYQPLAYDlg::OnSnapshotFailed(int32_t textId, const std::string& file) {
    ShowMessage(FillText(m_parts.services.Text(textId), file), MessageIcon::kError, false);
}

void CYQPLAYDlg::OnPlayPause() {
    // Does nothing unless a source is open and the engine exists and is open.
    if (!m_state.sourceOpen) return;
    YQCtrl& facade = m_parts.facade;
    MediaPlayCtrl* engine = facade.Engine();
    if (engine == nullptr || !engine->IsOpen()) return;
    // Pausing also brings a changed speed back to normal; resuming keeps the speed as it is.
    if (engine->IsPlaying()) {
        facade.Pause();
        SetMapStatus("pause");
        m_state.paused = true;
        if (m_state.speedIndex != kNormalSpeedIndex) ResetSpeed();
        facade.Repaint();
    } else {
        facade.Play();
        m_state.paused = false;
        SetMapStatus("ready");
    }
    ShowPlayPause();
}

void CYQPLAYDlg::OnStop() {
    // Repeat is switched off even when no source is open.
    SwitchRepeatOff();
    if (m_state.sourceOpen) {
        YQCtrl& facade = m_parts.facade;
        // While a job runs, stop ends the job and leaves playback alone.
        if (m_state.jobRunning) {
            facade.StopJob();
        } else {
            ResetSpeed();
            MediaPlayCtrl* engine = facade.Engine();
            if (engine != nullptr && engine->IsOpen()) {
                facade.Stop();
                m_state.paused = true;
                ShowPlayPause();
            }
        }
    }
    // Both statuses reach the map in this order whether or not anything was stopped.
    SetMapStatus("ready");
    SetMapStatus("stop");
}

void CYQPLAYDlg::OnViewSize(ViewSize size) {
    // The same size again changes nothing, and playback is not paused.
    if (size == m_state.viewSize) return;
    YQCtrl& facade = m_parts.facade;
    MediaPlayCtrl* engine = facade.Engine();
    // Paused without the speed reset of the play/pause command, and resumed afterwards.
    const bool pausedHere = engine != nullptr && engine->IsPlaying();
    if (pausedHere) facade.Pause();
    MAINWINDOW_TRACE("CYQPLAYDlg::OnViewSizeChange\n");
    // The size being left is kept as the previous one.
    m_state.previousViewSize = m_state.viewSize;
    m_state.viewSize = size;
    m_parts.layout.ChangeViewSize(size);
    m_parts.views.RefreshFocus();
    if (pausedHere) facade.Play();
    facade.Repaint();
}

void CYQPLAYDlg::ApplyControlState(ControlState state) {
    m_state.controlState = state;
    window::ApplyControlState(m_parts.services, state);
}

void CYQPLAYDlg::EnableSourceViews(bool enabled) {
    m_parts.services.EnableControl(kIdGroupList, enabled);
    m_parts.services.EnableControl(kIdGrid, enabled);
}

void CYQPLAYDlg::ShowPlayPause() {
    // The layout shows the playing form of the button exactly when the window is not paused.
    m_parts.layout.ShowPlaying(!m_state.paused);
}

void CYQPLAYDlg::ResetSpeed() {
    m_state.speedIndex = kNormalSpeedIndex;
    m_parts.facade.SetSpeed(kNormalSpeedIndex);
    m_parts.services.EnableControl(kIdSnapshot, true);
}

void CYQPLAYDlg::SwitchRepeatOff() {
    // Already off: nothing changes. Otherwise the flag, the button and the engine's repeat range
    // of -1, -1 all change together.
    if (!m_state.repeatOn) return;
    m_state.repeatOn = false;
    m_parts.layout.ShowRepeat(false);
    if (MediaPlayCtrl* engine = m_parts.facade.Engine()) engine->SetRepeatRange(-1, -1);
}

void CYQPLAYDlg::ShowMessage(const std::string& text, MessageIcon icon, bool warningCaption) {
    MessageBoxRequest request;
    request.text = text;
    // The caption is the warning text only when warningCaption is set; otherwise the request keeps
    // its default caption.
    if (warningCaption) request.caption = m_parts.services.Text(kTextWarning);
    request.icon = icon;
    m_parts.services.ShowMessageBox(request);
}

void CYQPLAYDlg::SetMapStatus(const char* status) {
    // Nothing is sent while no map page is open.
    if (m_mapPage != nullptr) m_mapPage->SetStatus(status);
}

}  // namespace qrn::window
