/*
 * Gives a placed part its default behaviour: it computes nothing and touches the window only when
 * it has a control id.
 */
#include "window/layout/CObjLayoutBase.h"

namespace qrn::window {

CObjLayoutBase::CObjLayoutBase(WindowServices& services, const UiSet& skin, int32_t controlId)
    : m_services(services), m_skin(skin), m_controlId(controlId) {}

void CObjLayoutBase::Compute(const CObjLayout& /*layout*/) {}

void CObjLayoutBase::Place() {
    // With an empty rectangle, the control is left where it is.
    if (m_controlId != 0 && !m_rect.IsEmpty()) m_services.MoveControl(m_controlId, m_rect);
}

void CObjLayoutBase::Show(bool shown) {
    m_shown = shown;
    if (m_controlId != 0) m_services.ShowControl(m_controlId, shown);
}

}  // namespace qrn::window
