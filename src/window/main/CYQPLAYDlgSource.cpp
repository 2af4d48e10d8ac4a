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

namespace qrn::window {

namespace {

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
    m_state.droppedFiles.clear();
    for (const std::string& path : paths) {
        m_state.droppedFiles.push_back(path);
        MAINWINDOW_TRACE("DropFiles filepath = %s\n", path.c_str());
    }
    m_state.sourceKind = SourceKind::kPathList;
    OpenSource(true);
}

int32_t CYQPLAYDlg::FirstAcceptingDrive(const std::vector<std::string>& drives,
                                        const std::string& password) const {
    // The password check alone passes any blank drive of more than 2 GiB too: a memory stick
    // left in the computer must not be opened (and fail) at every start.
    for (std::size_t d = 0; d < drives.size(); ++d) {
        if (YQCtrl::CheckCardPassword(drives[d], password) == PasswordCheck::kAccepted &&
            YQCtrl::IsRecorderCard(drives[d]))
            return static_cast<int32_t>(d);
    }
    return -1;
}

void CYQPLAYDlg::AutoOpenCard() {
    const std::vector<std::string> drives = m_parts.sources.CardDrives();
    const int32_t first = FirstAcceptingDrive(drives, m_state.cardPassword);
    if (first < 0) return;
    m_state.sourceKind = SourceKind::kCard;
    SourceChoice choice;
    choice.kind = SourceKind::kCard;
    choice.cardPath = drives[static_cast<std::size_t>(first)];
    choice.password = m_state.cardPassword;
    m_parts.services.EnableControl(kIdToolbox, true);
    OpenChosenCard(choice);
}

void CYQPLAYDlg::ResetForOpen() {
    WindowServices& services = m_parts.services;
    YQCtrl& facade = m_parts.facade;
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
    m_state.currentRecording = -1;
    m_state.recordingCount = 0;
    m_parts.views.Clear();
    services.ShowControl(kIdProgressBar, false);
    services.EnableControl(kIdOpen, true);
    ApplyControlState(ControlState::kIdle);
}

void CYQPLAYDlg::OpenSource(bool fromDrop) {
    ResetForOpen();
    SourceChoice choice;
    if (fromDrop) {
        choice.kind = SourceKind::kPathList;
        choice.paths = m_state.droppedFiles;
    } else {
        const std::vector<std::string> drives = m_parts.sources.CardDrives();
        m_cardAcceptedEmptyPassword = FirstAcceptingDrive(drives, std::string()) >= 0;
        std::optional<SourceChoice> chosen =
            m_parts.sources.Choose(!m_cardAcceptedEmptyPassword, m_lastSource);
        if (!chosen) return;
        SetMapStatus("ready");
        choice = std::move(*chosen);
    }
    m_state.sourceKind = choice.kind;
    if (choice.kind == SourceKind::kPathList) {
        ApplyControlState(ControlState::kPlaybackReady);
        m_parts.services.EnableControl(kIdPositionSlider, true);
        m_parts.services.EnableControl(kIdVolumeSlider, true);
        OpenPathList(choice.paths);
    } else {
        m_parts.services.EnableControl(kIdToolbox, true);
        OpenChosenCard(choice);
    }
}

void CYQPLAYDlg::OpenPathList(const std::vector<std::string>& paths) {
    YQCtrl& facade = m_parts.facade;
    // One folder loads that folder; anything else is a list of recordings.
    SourceRequest request;
    request.paths = paths;
    request.form = SourceForm::kRecordingList;
    if (paths.size() == 1 && std::filesystem::is_directory(paths.front())) request.form = SourceForm::kFolder;
    const SourceOpenResult result = facade.OpenSource(request);
    if (!result.Opened()) {
        MAINWINDOW_TRACE("CYQPLAYDlg: nothing was loaded from %zu paths\n", paths.size());
        ShowMessage(m_parts.services.Text(kTextFileNotFound), MessageIcon::kInformation, false);
        CloseSource();
        return;
    }
    m_lastSource = paths.front();
    ShowLoadedSource();
}

void CYQPLAYDlg::OpenChosenCard(const SourceChoice& choice) {
    YQCtrl& facade = m_parts.facade;
    m_state.cardPassword = choice.password;
    m_state.cardPath = choice.cardPath;
    const SourceOpenResult result =
        facade.OpenSource({SourceForm::kCard, {choice.cardPath}, choice.password});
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
        case SourceOpenOutcome::kJobRunning:
            MAINWINDOW_TRACE("CYQPLAYDlg: a card job runs, the source stays as it is\n");
            return false;
    }
    return false;
}

void CYQPLAYDlg::ShowLoadedSource() {
    m_state.sourceOpen = true;
    m_state.recordingCount = static_cast<int32_t>(m_parts.facade.GetTimeline().Entries().size());
    if (!m_parts.views.Build()) {
        CloseSource();
        return;
    }
    YQCtrl& facade = m_parts.facade;
    m_state.speedIndex = kNormalSpeedIndex;
    facade.SetSpeed(kNormalSpeedIndex);
    if (MediaPlayCtrl* engine = facade.Engine()) engine->PlayIndex(0);
    m_state.currentRecording = 0;
    m_state.paused = true;
    ShowPlayPause();
    if (m_state.sourceKind == SourceKind::kCard) ApplyControlState(ControlState::kLoaded);
    EnableSourceViews(true);
    m_parts.views.FillGrid();
}

void CYQPLAYDlg::CloseSource() {
    WindowServices& services = m_parts.services;
    YQCtrl& facade = m_parts.facade;
    facade.Stop();
    facade.CloseSource();
    m_state.sourceOpen = false;
    m_state.paused = true;
    ShowPlayPause();
    m_state.gsensorCopy.clear();
    m_state.currentRecording = -1;
    m_state.recordingCount = 0;
    m_parts.views.Clear();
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
    if (reloaded <= 0 || count == 0) {
        CloseSource();
        return;
    }
    m_state.recordingCount = count;
    if (!m_parts.views.Build()) {
        CloseSource();
        return;
    }
    m_parts.views.FillGrid();
    int32_t position = 0;
    if (afterDelete) {
        position = std::clamp(m_rememberedRecording, 0, count - 1);
        m_parts.views.ScrollTo(position, true);
    }
    if (MediaPlayCtrl* engine = facade.Engine()) engine->PlayIndex(position);
    m_state.currentRecording = position;
}

}  // namespace qrn::window
