/*
 * Puts the group list under the video, or under the docked G-sensor panel, and shares its width
 * among five columns; Compute uses the current rectangles of the video, the G-sensor panel and the
 * body, and Place applies the result.
 */
#include "window/layout/CiFileList.h"

#include <algorithm>

#include "window/layout/CObjLayout.h"
#include "window/services/ControlIds.h"

namespace qrn::window {

namespace {

// The base widths' sum plus the list's frame and scroll bar.
constexpr int kFixedWidth = 382;

}  // namespace

CiFileList::CiFileList(WindowServices& services, const UiSet& skin)
    : CObjLayoutBase(services, skin, kIdGroupList) {}

void CiFileList::Compute(const CObjLayout& layout) {
    const Rect& video = layout.Video().GetRect();
    int top = layout.GSensor().DockedInWindow() ? layout.GSensor().GetRect().bottom : video.bottom;
    if (m_skin.sliderRow != 0) top += m_skin.barHeight;
    // The list keeps at least its minimum height, even when the skin's window height leaves less
    // room than that.
    const int bottom = std::max(top + kMinimumHeight, layout.Body().SkinHeight() - kRoomBelow);
    m_rect = Rect{video.left, top, video.right, bottom};
}

void CiFileList::Place() {
    CObjLayoutBase::Place();
    if (m_rect.IsEmpty()) return;
    const std::array<int, 5> widths = ColumnWidths(m_skin, m_rect.Width());
    for (std::size_t column = 0; column < widths.size(); ++column)
        m_services.SetColumnWidth(m_controlId, static_cast<int>(column), widths[column]);
}

std::array<int, 5> CiFileList::ColumnWidths(const UiSet& skin, int listWidth) {
    // A 482-pixel list gives each column its base width plus (482 - 382) / 5 = 20.
    const int share = (listWidth - kFixedWidth) / 5;
    std::array<int, 5> widths{};
    for (std::size_t column = 0; column < widths.size(); ++column)
        widths[column] = skin.listBaseWidths[column] + share;
    return widths;
}

}  // namespace qrn::window
