#include "window/layout/CiProgressBar.h"

#include "window/layout/CObjLayout.h"
#include "window/services/ControlIds.h"

namespace qrn::window {

namespace {

constexpr int kStripHeight = 20;
// In the large size the strip spans the window inside its one-pixel frame.
constexpr int kLargeInset = 1;

}  // namespace

CiProgressBar::CiProgressBar(WindowServices& services, const UiSet& skin)
    : CObjLayoutBase(services, skin, kIdProgressBar) {}

void CiProgressBar::Compute(const CObjLayout& layout) {
    const Rect& video = layout.Video().GetRect();
    if (layout.View() == ViewSize::kLarge) {
        const int windowWidth = layout.Body().GetRect().Width();
        m_rect = Rect{kLargeInset, video.bottom - kStripHeight, windowWidth - kLargeInset, video.bottom};
    } else {
        m_rect = Rect{video.left, video.bottom - kStripHeight, video.right, video.bottom};
    }
}

}  // namespace qrn::window
