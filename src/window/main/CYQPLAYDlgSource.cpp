// The main window's source: opening a card or a path list by command, by a drop or by itself
// at start, closing it, and reloading it after a job changed it.
#include <algorithm>
#include <filesystem>

#include "base/TextIds.h"
#include "control/YQCtrl.h"
#include "playback/engine/MediaPlayCtrl.h"
#include "window/main/CYQPLAYDlg.h"
#include "window/main/MainWindowTrace.h"
#include "window/main/TextFormat.h"
#include "window/services/ControlIds.h"
#include "window/source/CardDriveCheck.h"
#include "window/source/DroppedSources.h"

namespace qrn::window {

namespace {

// The texts ReportCardOutcome and OpenPathList show.
constexpr int32_t kTextDiskNotFormatted = 301;
constexpr int32_t kTextMakeSureDisk = 314;
constexpr int32_t kTextFileNotFound = 355;
constexpr int32_t kTextNoPrivilege = 357;

}  // namespace

void CYQPLAYDlg::OnOpen() {
    OpenSource(false);
}

void CYQPLAYDlg::OnDropFiles(const std::vector<std::string>& paths) {
    MAINWINDOW_TRACE("Detect DropFiles\n");
    // A new drop replaces the previous drop's paths; it does not add to them.
    m_state.droppedFiles.clear();
    for (const std::string& path : paths) {
        m_state.droppedFiles.push_back(path);
        MAINWINDOW_TRACE("DropFiles filepath = %s\n", path.c_str());
    }
    // OpenSource sets the kind again, from what DroppedSources makes of the paths.
    m_state.sourceKind = SourceKind::kPathList;
    OpenSource(true);
}

std::optional<SourceDrive> CYQPLAYDlg::FirstAcceptingDrive(const std::vector<SourceDrive>& drives,
                                                           const std::string& password) const {
    // The password check alone passes any blank drive of more than 2 GiB too: a memory stick
    // left in the computer must not be opened (and fail) at every start.
    const CardDriveCheck check([](const std::string& driveText, const std::string& typed) {
        // An accepted password on a drive that is not a recorder card becomes kNotARecorderCard,
        // so that drive does not count as accepting.
        const PasswordCheck result = YQCtrl::CheckCardPassword(driveText, typed);
        if (result == PasswordCheck::kAccepted && !YQCtrl::IsRecorderCard(driveText))
            return PasswordCheck::kNotARecorderCard;
        return result;
    });
    return check.FirstAccepting(drives, password);
}

void CYQPLAYDlg::AutoOpenCard() {
    const std::optional<SourceDrive> drive =
        FirstAcceptingDrive(m_parts.sources.UsableDrives(), m_state.cardPassword);
    // Opens nothing when no usable drive accepts the stored password. Otherwise the first
    // accepting drive opens as a card, without the source dialog.
    if (!drive) return;
    m_state.sourceKind = SourceKind::kCard;
    m_parts.services.EnableControl(kIdToolbox, true);
    OpenChosenCard(SourceDialogResult::ForCard(*drive, m_state.cardPassword));
}

void CYQPLAYDlg::OnDriveAppeared(int32_t driveNumber) {
    // Ignored while a source is open or a job runs. A drive missing from the usable list, or one
    // that refuses the password, opens nothing.
    if (m_state.sourceOpen || m_state.jobRunning) return;
    for (const SourceDrive& drive : m_parts.sources.UsableDrives()) {
        if (drive.number != driveNumber) continue;
        if (!FirstAcceptingDrive({drive}, m_state.cardPassword)) return;
        // The window is reset to idle before the card opens, as in OpenSource.
        ResetForOpen();
        m_state.sourceKind = SourceKind::kCard;
        m_parts.services.EnableControl(kIdToolbox, true);
        OpenChosenCard(SourceDialogResult::ForCard(drive, m_state.cardPassword));
        return;
    }
}

void CYQPLAYDlg::ResetForOpen() {
    WindowServices& services = m_parts.services;
    YQCtrl& facade = m_parts.facade;
    // Rotation, repeat and playback are reset only when a source was open. Everything after this
    // block runs on every call.
    if (m_state.sourceOpen) {
        m_state.rotationOn = false;
        facade.SetRotate180(false);
        m_state.repeatOn = false;
        m_parts.layout.ShowRepeat(false);
        if (MediaPlayCtrl* engine = facade.Engine()) engine->SetRepeatRange(-1, -1);
        facade.Stop();
        facade.CloseSource();
        m_state.sourceOpen = false;
        m_state.paused = true;
        ShowPlayPause();
    }
    m_state.gsensorCopy.clear();
    facade.Stop();
    // -1 means there is no current recording.
    m_state.currentRecording = -1;
    m_state.recordingCount = 0;
    m_views.Clear();
    services.ShowControl(kIdProgressBar, false);
    services.EnableControl(kIdOpen, true);
    ApplyControlState(ControlState::kIdle);
}

void CYQPLAYDlg::OpenSource(bool fromDrop) {
    // The old source is closed before the dialog opens. A cancelled dialog therefore leaves the
    // window idle, not back on the old source.
    ResetForOpen();
    SourceDialogResult choice;
    if (fromDrop) {
        // A card image or a listed card drive dropped alone is opened as a card.
        choice = DroppedSources::FromPaths(m_state.droppedFiles, m_state.cardPassword);
    } else {
        SourceDialogStart start;
        // The dialog's password field is enabled only when no usable drive accepts an empty
        // password.
        start.passwordEnabled = !FirstAcceptingDrive(m_parts.sources.UsableDrives(), std::string());
        start.lastSourcePath = m_lastSource;
        std::optional<SourceDialogResult> chosen = m_parts.sources.Choose(start);
        if (!chosen) return;
        // The map gets "ready" only once the dialog was confirmed.
        SetMapStatus("ready");
        choice = std::move(*chosen);
    }
    m_state.sourceKind = choice.IsCard() ? SourceKind::kCard : SourceKind::kPathList;
    if (choice.IsCard()) {
        m_parts.services.EnableControl(kIdToolbox, true);
        OpenChosenCard(choice);
    } else {
        // A path list gets the playback-ready controls and the sliders before it opens. A card
        // gets its control state in ShowLoadedSource.
        ApplyControlState(ControlState::kPlaybackReady);
        EnableSliders();
        OpenPathList(choice);
    }
}

void CYQPLAYDlg::OpenPathList(const SourceDialogResult& choice) {
    const SourceOpenResult result = m_parts.facade.OpenSource(choice.Request());
    // On failure the "file not found" text is shown and the source is closed. On success the first
    // path is remembered for the next dialog.
    if (!result.Opened()) {
        MAINWINDOW_TRACE("CYQPLAYDlg: nothing was loaded from %zu paths\n", choice.paths.size());
        ShowMessage(m_parts.services.Text(kTextFileNotFound), MessageIcon::kInformation, false);
        CloseSource();
        return;
    }
    if (!choice.paths.empty()) m_lastSource = choice.paths.front();
    ShowLoadedSource();
}

void CYQPLAYDlg::OpenChosenCard(const SourceDialogResult& choice) {
    YQCtrl& facade = m_parts.facade;
    // The password and card path are stored before the open, whatever it returns. AutoOpenCard and
    // OnDriveAppeared reuse this password.
    m_state.cardPassword = choice.password;
    m_state.cardPath = choice.cardPath;
    const SourceOpenResult result =
        facade.OpenSource({SourceForm::kCard, {choice.cardPath}, choice.password});
    // Any outcome but kOpened shows its message, or only a trace, and closes the source.
    if (!ReportCardOutcome(result, choice.cardPath)) {
        CloseSource();
        return;
    }
    m_state.cardSourceAddress = facade.CardDevice();
    m_lastSource = choice.cardPath;
    ShowLoadedSource();
}

bool CYQPLAYDlg::ReportCardOutcome(const SourceOpenResult& result, const std::string& cardPath) {
    WindowServices& services = m_parts.services;
    // Only kOpened returns true. A refused password names the reason when the check gave one. Any
    // other check result asks the user to make sure of the disk, with the card path filled in.
    switch (result.outcome) {
        case SourceOpenOutcome::kOpened:
            return true;
        case SourceOpenOutcome::kPasswordRefused:
            switch (result.passwordCheck) {
                case PasswordCheck::kWrongPassword:
                    ShowMessage(services.Text(kTextWrongPassword), MessageIcon::kWarning, false);
                    break;
                case PasswordCheck::kCardTooSmall:
                    ShowMessage(services.Text(kTextCardTooSmall), MessageIcon::kWarning, false);
                    break;
                case PasswordCheck::kNoRight:
                    ShowMessage(services.Text(kTextNoPrivilege), MessageIcon::kWarning, false);
                    break;
                default:
                    ShowMessage(FillDriveText(services.Text(kTextMakeSureDisk), cardPath),
                                MessageIcon::kWarning, false);
                    break;
            }
            return false;
        case SourceOpenOutcome::kNoData:
            ShowMessage(services.Text(kTextNoVideoData), MessageIcon::kWarning, true);
            return false;
        case SourceOpenOutcome::kCheckTheDisk:
            ShowMessage(FillDriveText(services.Text(kTextMakeSureDisk), cardPath), MessageIcon::kWarning,
                        false);
            return false;
        case SourceOpenOutcome::kNoPrivilege:
            ShowMessage(services.Text(kTextNoPrivilege), MessageIcon::kWarning, true);
            return false;
        case SourceOpenOutcome::kNotFormatted:
            ShowMessage(services.Text(kTextDiskNotFormatted), MessageIcon::kWarning, true);
            return false;
        // A running job shows no message, only a trace.
        case SourceOpenOutcome::kJobRunning:
            MAINWINDOW_TRACE("CYQPLAYDlg: a card job runs, the source stays as it is\n");
            return false;
    }
    // Reached only by an outcome value outside the listed cases.
    return false;
}

void CYQPLAYDlg::ShowLoadedSource() {
    m_state.sourceOpen = true;
    m_state.recordingCount = static_cast<int32_t>(m_parts.facade.GetTimeline().Entries().size());
    // Build shows the warning itself and returns false on an empty timeline; the source is then
    // closed.
    if (!m_views.Build(m_parts.facade.GetTimeline())) {
        CloseSource();
        return;
    }
    YQCtrl& facade = m_parts.facade;
    m_state.speedIndex = kNormalSpeedIndex;
    facade.SetSpeed(kNormalSpeedIndex);
    // Playback is set to the first recording and left paused at normal speed.
    if (MediaPlayCtrl* engine = facade.Engine()) engine->PlayIndex(0);
    m_state.currentRecording = 0;
    m_state.paused = true;
    ShowPlayPause();
    // Only a card gets the loaded state; a path list keeps the playback-ready state OpenSource
    // gave it.
    if (m_state.sourceKind == SourceKind::kCard) ApplyControlState(ControlState::kLoaded);
    EnableSourceViews(true);
    // The grid is filled last, after the views are enabled, because Build leaves it to
    // SetGridDate.
    m_views.SetGridDate();
}

void CYQPLAYDlg::CloseSource() {
    WindowServices& services = m_parts.services;
    YQCtrl& facade = m_parts.facade;
    // Stops and closes without checking whether a source is open, then brings the window back to
    // idle with the position slider at 0 and disabled.
    facade.Stop();
    facade.CloseSource();
    m_state.sourceOpen = false;
    m_state.paused = true;
    ShowPlayPause();
    m_state.gsensorCopy.clear();
    m_state.currentRecording = -1;
    m_state.recordingCount = 0;
    m_views.Clear();
    services.ShowControl(kIdProgressBar, false);
    services.EnableControl(kIdOpen, true);
    ApplyControlState(ControlState::kIdle);
    services.SetControlValue(kIdPositionSlider, 0);
    services.EnableControl(kIdPositionSlider, false);
    // A recording switch of the closed source must never move the new state.
    services.Notifications().Drain(UM_PLAY_NEXT);
    services.Repaint();
}

void CYQPLAYDlg::ReloadAfterJob(bool afterDelete) {
    YQCtrl& facade = m_parts.facade;
    const int32_t reloaded = facade.JobEnded();
    const int32_t count = static_cast<int32_t>(facade.GetTimeline().Entries().size());
    // JobEnded must return a positive value and the reloaded timeline must hold recordings;
    // otherwise the source is closed.
    if (reloaded <= 0 || count == 0) {
        CloseSource();
        return;
    }
    m_state.recordingCount = count;
    if (!m_views.Build(facade.GetTimeline())) {
        CloseSource();
        return;
    }
    int32_t position = 0;
    // After a delete the remembered recording is clamped to the new count: remembered 7 with 5
    // recordings left gives 4. After the other jobs playback starts again at 0.
    if (afterDelete) position = std::clamp(m_rememberedRecording, 0, count - 1);
    m_state.currentRecording = position;
    m_views.SetGridDate();
    // Only after a delete does the grid scroll to that recording and select it.
    if (afterDelete) m_views.UpdateGridScroll(position, true);
    if (MediaPlayCtrl* engine = facade.Engine()) engine->PlayIndex(position);
}

}  // namespace qrn::window
