#include "window/layout/CiPanel.h"

#include "window/layout/SkinBitmapIds.h"

namespace qrn::window {

CiPanel::CiPanel(WindowServices& services, const UiSet& skin, int32_t panelId, int32_t dockButton,
                 const Rect& floatingRect)
    : CObjLayoutBase(services, skin, panelId), m_floatingRect(floatingRect), m_dockButton(dockButton) {
    m_visible = false;
}

void CiPanel::SetOpen(bool open) {
    m_visible = open;
    // A window that opens is created on its own; the next apply docks it when it should be.
    m_floating = true;
    if (!open) m_shown = false;
}

void CiPanel::Redock(bool docked) {
    if (!m_visible || docked == !m_floating) return;
    m_floating = !docked;
    m_services.DockPanel(m_controlId, docked);
    m_services.SetControlBitmaps(m_dockButton,
                                 {SkinBitmap{docked ? kBitmapPanelDocked : kBitmapPanelFloating, {}}});
}

void CiPanel::Place() {
    if (!m_visible) return;
    const Rect& rect = m_floating ? m_floatingRect : m_rect;
    if (!rect.IsEmpty()) m_services.MoveControl(m_controlId, rect);
}

}  // namespace qrn::window
