/*
 * Docks the G-sensor panel under the video, as wide as the video, outside the large size, and
 * gives it a place on the screen when it floats.
 */
#include "window/layout/CiGSensor.h"

#include "window/layout/CObjLayout.h"
#include "window/services/ControlIds.h"

namespace qrn::window {

namespace {

constexpr int kFirstFloatingWidth = 640;

}  // namespace

CiGSensor::CiGSensor(WindowServices& services, const UiSet& skin)
    : CiPanel(services, skin, kIdGSensorWindow, kIdDockGSensor, Rect{}) {}

bool CiGSensor::ShouldDock(const CObjLayout& layout) const {
    return WantsDocked() && layout.View() != ViewSize::kLarge;
}

void CiGSensor::PrepareToFloat(const Rect& window) {
    // A panel that was never docked has an empty rectangle, so it starts right under the window.
    if (m_rect.IsEmpty()) {
        m_floatingRect =
            Rect::FromSize(window.left, window.bottom, kFirstFloatingWidth, m_skin.gSensorPanelHeight);
    } else {
        // The docked rectangle is relative to the window, so adding the window's corner keeps the
        // panel where it was on the screen.
        m_floatingRect = Rect::FromSize(window.left + m_rect.left, window.top + m_rect.top, m_rect.Width(),
                                        m_skin.gSensorPanelHeight);
    }
}

void CiGSensor::Compute(const CObjLayout& layout) {
    if (!m_visible || Floating()) return;
    const Rect& video = layout.Video().GetRect();
    m_rect = Rect{video.left, video.bottom, video.right, video.bottom + m_skin.gSensorPanelHeight};
}

}  // namespace qrn::window
