#pragma once
// A panel window the layout can dock into the main window or leave floating on its own (the map
// and the G-sensor graph). The panel takes part in the layout only while its window is open.
#include "window/layout/CObjLayoutBase.h"

namespace qrn::window {

class CiPanel : public CObjLayoutBase {
public:
    // `dockButton`: the button that toggles the docking, whose face shows the state.
    CiPanel(WindowServices& services, const UiSet& skin, int32_t panelId, int32_t dockButton,
            const Rect& floatingRect);

    // The panel's window was opened (it starts floating) or closed.
    void SetOpen(bool open);
    // Whether the user wants the panel docked; toggled by the docking toggle.
    bool WantsDocked() const { return m_wantsDocked; }
    void ToggleWantsDocked() { m_wantsDocked = !m_wantsDocked; }
    // Whether the window floats on its own now.
    bool Floating() const { return m_floating; }
    // Whether the panel takes room inside the main window now.
    bool DockedInWindow() const { return m_visible && !m_floating; }
    const Rect& FloatingRect() const { return m_floatingRect; }
    int32_t DockButton() const { return m_dockButton; }

    // Docks or floats the open window as `docked` says; nothing when it already is.
    void Redock(bool docked);
    void Place() override;

protected:
    Rect m_floatingRect;  // screen coordinates

private:
    int32_t m_dockButton;
    bool m_wantsDocked = true;
    bool m_floating = true;
};

}  // namespace qrn::window
