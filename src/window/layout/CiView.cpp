#include "window/layout/CiView.h"

#include "window/layout/CObjLayout.h"
#include "window/services/ControlIds.h"

namespace qrn::window {

namespace {

// The large video fills the window's width under the title row; without the group list the
// medium and small videos start at the same height, one pixel in from the frame.
constexpr int kLargeLeft = 0;
constexpr int kTopWithoutSkinOrigin = 36;
constexpr int kLeftWithoutList = 1;

}  // namespace

CiView::CiView(WindowServices& services, const UiSet& skin) : CObjLayoutBase(services, skin, kIdVideoFirst) {}

Size CiView::VideoSize(ViewSize view) {
    switch (view) {
        case ViewSize::kLarge:
            return Size{1280, 720};
        case ViewSize::kMedium:
            return Size{848, 480};
        case ViewSize::kSmall:
            break;
    }
    return Size{640, 360};
}

void CiView::Compute(const CObjLayout& layout) {
    const Size size = VideoSize(layout.View());
    if (layout.View() == ViewSize::kLarge) {
        m_rect = Rect::FromSize(kLargeLeft, kTopWithoutSkinOrigin, size.width, size.height);
    } else if (layout.FileList().Visible()) {
        m_rect = Rect::FromSize(m_skin.video.x, m_skin.video.y, size.width, size.height);
    } else {
        m_rect = Rect::FromSize(kLeftWithoutList, kTopWithoutSkinOrigin, size.width, size.height);
    }
}

void CiView::Place() {
    if (m_rect.IsEmpty()) return;
    m_services.MoveControl(kIdVideoFirst, m_rect);
    m_services.MoveControl(kIdVideoSecond, m_rect);
}

}  // namespace qrn::window
