#pragma once
// One placed part of the main window: its control (or none), its flags and its rectangle. Each
// kind of part computes its rectangle from the layout's current state; placing moves the control.
#include <cstdint>

#include "window/layout/UiSet.h"
#include "window/services/WindowServices.h"

namespace qrn::window {

class CObjLayout;

class CObjLayoutBase {
public:
    CObjLayoutBase(WindowServices& services, const UiSet& skin, int32_t controlId = 0);
    virtual ~CObjLayoutBase() = default;
    CObjLayoutBase(const CObjLayoutBase&) = delete;
    CObjLayoutBase& operator=(const CObjLayoutBase&) = delete;

    // Computes the rectangle from the layout's current state; the base computes nothing.
    virtual void Compute(const CObjLayout& layout);
    // Moves the control to the rectangle when there is a control and the rectangle is not empty.
    virtual void Place();

    int32_t ControlId() const { return m_controlId; }
    void SetControlId(int32_t id) { m_controlId = id; }
    const Rect& GetRect() const { return m_rect; }
    void SetRect(const Rect& rect) { m_rect = rect; }
    // Whether the part takes part in the layout (a panel while its window is open).
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    // Whether the part is shown now.
    bool Shown() const { return m_shown; }
    // Shows or hides the control, remembering the state.
    void Show(bool shown);

protected:
    WindowServices& m_services;
    const UiSet& m_skin;
    int32_t m_controlId = 0;  // 0: no control is placed
    bool m_shown = false;
    bool m_visible = true;
    Rect m_rect;
};

}  // namespace qrn::window
