#include "window/layout/CiBody.h"

#include <algorithm>

#include "window/layout/CObjLayout.h"

namespace qrn::window {

namespace {

// Room under the video in the large size: the position slider and the button row.
constexpr int kLargeBottomBand = 84;
// The medium size adds the grid's column to the skin's width.
constexpr int kMediumExtraWidth = 212;
// Below the group list: the button row; without the list, the slider and the button row.
constexpr int kBelowList = 56;
constexpr int kButtonRowHeight = 48;

// The compact screen and the window heights chosen for smaller screens.
constexpr Size kCompactScreen{1024, 768};
constexpr int kCompactHeight = 736;
constexpr int kShortScreenMinimum = 600;
constexpr int kShortScreenMaximum = 767;
constexpr int kShortScreenHeight = 568;
constexpr int kScreenHeight768 = 768;

// The window is kept on screens of ordinary widths, clear of a panel along the bottom edge.
constexpr int kKeepOnScreenMinimumWidth = 640;
constexpr int kKeepOnScreenMaximumWidth = 2000;
constexpr int kBottomMargin = 32;

}  // namespace

CiBody::CiBody(WindowServices& services, const UiSet& skin)
    : CObjLayoutBase(services, skin), m_skinHeight(skin.window.height) {}

void CiBody::AdaptToScreen(const Size& screen) {
    m_compact = screen == kCompactScreen;
    if (m_compact) {
        m_skinHeight = kCompactHeight;
    } else if (screen.height >= kShortScreenMinimum && screen.height <= kShortScreenMaximum) {
        m_skinHeight = kShortScreenHeight;
    } else if (screen.height == kScreenHeight768) {
        m_skinHeight = kCompactHeight;
    } else {
        m_skinHeight = m_skin.window.height;
    }
}

void CiBody::Compute(const CObjLayout& layout) {
    const Rect& video = layout.Video().GetRect();
    int width = 0;
    int height = 0;
    switch (layout.View()) {
        case ViewSize::kLarge:
            width = video.Width();
            height = video.Height() + m_skin.barHeight + kLargeBottomBand;
            break;
        case ViewSize::kMedium:
        case ViewSize::kSmall:
            width = m_skin.window.width + (layout.View() == ViewSize::kMedium ? kMediumExtraWidth : 0);
            if (layout.FileList().Visible()) {
                height = layout.FileList().GetRect().bottom + kBelowList;
            } else {
                height = video.bottom + m_skin.barHeight + kButtonRowHeight;
                if (layout.GSensor().DockedInWindow()) height += layout.GSensor().GetRect().Height();
            }
            break;
    }
    const Rect current = m_services.WindowRect();
    m_rect = KeptOnScreen(Rect::FromSize(current.left, current.top, width, height));
}

Rect CiBody::KeptOnScreen(const Rect& window) const {
    const Rect screen = m_services.ScreenRect();
    if (screen.Width() <= kKeepOnScreenMinimumWidth || screen.Width() >= kKeepOnScreenMaximumWidth)
        return window;
    int left = window.left;
    int top = window.top;
    if (window.right > screen.right) left = screen.right - window.Width();
    if (window.bottom > screen.bottom - kBottomMargin) top = screen.bottom - kBottomMargin - window.Height();
    // A window larger than its screen keeps its top-left corner (and its title) on it.
    left = std::max(left, screen.left);
    top = std::max(top, screen.top);
    return Rect::FromSize(left, top, window.Width(), window.Height());
}

void CiBody::Place() {
    if (!m_rect.IsEmpty()) m_services.MoveWindow(m_rect);
}

}  // namespace qrn::window
