/*
 * Sizes a skinned button from the strip that measures it, and places it at the skin's position,
 * shifted by how much larger the window is than the skin's size.
 */
#include "window/layout/CiButton.h"

#include "window/layout/CObjLayout.h"

namespace qrn::window {

CiButton::CiButton(WindowServices& services, const UiSet& skin, const SkinButton& button)
    : CObjLayoutBase(services, skin, button.id), m_button(button), m_face{button.face, {}} {}

void CiButton::SetFace(const SkinBitmap& face, const std::optional<Size>& sizingImage) {
    m_face = face;
    // A 96x24 strip with 4 states gives a 24x24 button; a strip narrower than its state count gets
    // the fallback size.
    if (sizingImage && sizingImage->width >= m_button.states && sizingImage->height > 0)
        m_size = Size{sizingImage->width / m_button.states, sizingImage->height};
    else
        m_size = kFallbackSize;
    m_services.SetControlBitmaps(m_controlId, {m_face});
}

void CiButton::Compute(const CObjLayout& layout) {
    const Rect& window = layout.Body().GetRect();
    int x = m_button.position.x;
    int y = m_button.position.y;
    switch (m_button.anchor) {
        case SkinButton::Anchor::kBottomRow:
            // A window 100 pixels taller than the skin's window moves a bottom-row button down by
            // 100.
            y += window.Height() - m_skin.window.height;
            break;
        case SkinButton::Anchor::kTopRight:
            x += window.Width() - m_skin.window.width;
            break;
    }
    m_rect = Rect::FromSize(x, y, m_size.width, m_size.height);
}

}  // namespace qrn::window
