#include "window/layout/CiFileGrid.h"

#include "window/layout/CObjLayout.h"
#include "window/services/ControlIds.h"

namespace qrn::window {

namespace {

// The column's width: the skin's content width less the small video and the video's left edge
// while the list is shown; a little wider without the list.
constexpr int kContentRight = 928;
constexpr int kContentRightWithoutList = 932;
constexpr int kSmallVideoWidth = 640;
// Without the list the grid ends above the slider and the button row.
constexpr int kRoomBelowWithoutList = 84;

}  // namespace

CiFileGrid::CiFileGrid(WindowServices& services, const UiSet& skin)
    : CObjLayoutBase(services, skin, kIdGrid) {}

void CiFileGrid::Compute(const CObjLayout& layout) {
    if (layout.View() == ViewSize::kLarge) return;
    const Rect& video = layout.Video().GetRect();
    const bool withList = layout.FileList().Visible();
    const int width = withList ? kContentRight - kSmallVideoWidth - video.left
                               : kContentRightWithoutList - kSmallVideoWidth;
    int top = video.top;
    // The docked map takes the top of the same column.
    if (layout.Map().DockedInWindow()) top = layout.Map().GetRect().bottom;
    const int bottom = withList ? layout.FileList().GetRect().bottom
                                : layout.Body().GetRect().Height() - kRoomBelowWithoutList;
    m_rect = Rect{video.right, top, video.right + width, bottom};
}

}  // namespace qrn::window
