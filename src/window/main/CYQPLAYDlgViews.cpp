// What the recording grid and the group list ask of the main window: its current recording and
// the playback, repeat, speed and map operations their clicks and the engine's switches set off.
#include "control/YQCtrl.h"
#include "playback/engine/MediaPlayCtrl.h"
#include "window/main/CYQPLAYDlg.h"
#include "window/services/ControlIds.h"

namespace qrn::window {

// The state keeps the recording 0-based with -1 for none; callers get it 1-based, so no recording
// reads as 0.
int32_t CYQPLAYDlg::CurrentRecording() const {
    return m_state.currentRecording + 1;
}

// Takes the 1-based number callers use; 0 is stored as -1, no recording.
void CYQPLAYDlg::SetCurrentRecording(int32_t recording) {
    m_state.currentRecording = recording - 1;
}

// Does nothing when repeat is already off, so the layout and the engine are not touched twice;
// without an engine only the window's flag and the layout change.
void CYQPLAYDlg::SwitchRepeatOff() {
    if (!m_state.repeatOn) return;
    m_state.repeatOn = false;
    m_parts.layout.ShowRepeat(false);
    if (MediaPlayCtrl* engine = m_parts.facade.Engine()) engine->SetRepeatRange(-1, -1);
}

// Puts both the window's speed index and the facade back to normal speed and enables the snapshot
// control.
void CYQPLAYDlg::ResetSpeed() {
    m_state.speedIndex = kNormalSpeedIndex;
    m_parts.facade.SetSpeed(kNormalSpeedIndex);
    m_parts.services.EnableControl(kIdSnapshot, true);
}

// The facade is stopped before the engine is asked to play `index`; then the window records itself
// as paused and redraws the play/pause control through ShowPlayPause.
void CYQPLAYDlg::PositionPausedAt(int32_t index) {
    YQCtrl& facade = m_parts.facade;
    facade.Stop();
    if (MediaPlayCtrl* engine = facade.Engine()) engine->PlayIndex(index);
    m_state.paused = true;
    ShowPlayPause();
}

void CYQPLAYDlg::MarkPaused() {
    m_state.paused = true;
}

void CYQPLAYDlg::RunPlayPause() {
    OnPlayPause();
}

void CYQPLAYDlg::DrainPendingPlayNext() {
    m_parts.services.Notifications().Drain(UM_PLAY_NEXT);
}

void CYQPLAYDlg::EnableSliders() {
    m_parts.services.EnableControl(kIdPositionSlider, true);
    m_parts.services.EnableControl(kIdVolumeSlider, true);
}

// Each map call does nothing while no map page is set.
void CYQPLAYDlg::SetMapStatus(const std::string& status) {
    if (m_mapPage != nullptr) m_mapPage->SetStatus(status);
}

void CYQPLAYDlg::CallMapFunction(const std::string& function) {
    if (m_mapPage != nullptr) m_mapPage->CallFunction(function);
}

void CYQPLAYDlg::ReshowMapWindow() {
    if (m_mapPage != nullptr) m_mapPage->Reshow();
}

}  // namespace qrn::window
