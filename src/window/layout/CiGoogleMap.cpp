#include "window/layout/CiGoogleMap.h"

#include "window/layout/CObjLayout.h"
#include "window/services/ControlIds.h"

namespace qrn::window {

namespace {

// Where the floating map starts, on the screen.
constexpr Rect kFirstFloatingRect{800, 8, 1100, 308};
// The large size's box, measured from the window's right edge.
constexpr int kLargeFromRight = 300;
constexpr int kLargeTop = 100;
constexpr Size kLargeSize{290, 310};
// Beside the video: the skin's 928-pixel content width less the small video and its left edge.
constexpr int kContentRight = 928;
constexpr int kSmallVideoWidth = 640;
constexpr int kRightMargin = 2;

}  // namespace

CiGoogleMap::CiGoogleMap(WindowServices& services, const UiSet& skin)
    : CiPanel(services, skin, kIdMapWindow, kIdDockMap, kFirstFloatingRect) {}

void CiGoogleMap::Compute(const CObjLayout& layout) {
    if (!m_visible || Floating()) return;
    const int windowWidth = layout.Body().GetRect().Width();
    if (layout.View() == ViewSize::kLarge) {
        m_rect =
            Rect::FromSize(windowWidth - kLargeFromRight, kLargeTop, kLargeSize.width, kLargeSize.height);
        return;
    }
    const Rect& video = layout.Video().GetRect();
    const int side = layout.FileList().Visible() ? kContentRight - m_skin.video.x - kSmallVideoWidth
                                                 : windowWidth - video.right - kRightMargin;
    m_rect = Rect::FromSize(video.right, video.top, side, side);
}

}  // namespace qrn::window
