// The notifications of the GPS panel, the map and the G-sensor windows and the sliders. The
// panels themselves are the GPS panel's, the map's and the graph's; here the main window keeps
// what it must and lets the layout make room.
#include "container/sidedata/GSensorSample.h"
#include "container/sidedata/GpsValEntry.h"
#include "window/main/CYQPLAYDlg.h"
#include "window/main/MainWindowTrace.h"
#include "window/services/ControlIds.h"

namespace qrn::window {

void CYQPLAYDlg::OnGpsFix(const GpsValEntry&) {
    // Shown by the GPS panel and the map, which take the fix when they are there.
}

void CYQPLAYDlg::OnMapReady() {
    SetMapStatus("ready");
}

void CYQPLAYDlg::OnGSensorHeader(const GSensorHeader& header) {
    MAINWINDOW_TRACE("CYQPLAYDlg: G-sensor data of %u bytes announced\n", header.byteCount);
}

void CYQPLAYDlg::OnGSensorData(const std::vector<GSensorSample>& samples) {
    m_state.gsensorCopy = samples;
}

void CYQPLAYDlg::OnGSensorEnd() {
    m_state.gsensorCopy.clear();
}

void CYQPLAYDlg::OnGSensorClosed() {
    m_parts.layout.SetPanelOpen(kIdGSensorWindow, false);
}

void CYQPLAYDlg::OnMapClosed() {
    m_mapPage = nullptr;
    m_parts.layout.SetPanelOpen(kIdMapWindow, false);
}

void CYQPLAYDlg::OnPanelToggle(int32_t panelId) {
    m_parts.layout.ToggleDocking(panelId);
}

void CYQPLAYDlg::OnMapReshow() {
    if (m_mapPage != nullptr) m_mapPage->Reshow();
}

void CYQPLAYDlg::OnSliderMoving(int32_t controlId, int32_t value) {
    MAINWINDOW_TRACE("CYQPLAYDlg: slider %d moving to %d\n", controlId, value);
}

void CYQPLAYDlg::OnSliderSet(int32_t controlId, int32_t value) {
    MAINWINDOW_TRACE("CYQPLAYDlg: slider %d set to %d\n", controlId, value);
}

}  // namespace qrn::window
