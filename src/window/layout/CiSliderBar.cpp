/*
 * Places the position slider under the video area, or under the G-sensor panel when that is docked
 * in the window, and gives it the channel and thumb bitmaps that match its width.
 */
#include "window/layout/CiSliderBar.h"

#include "window/layout/CObjLayout.h"
#include "window/layout/SkinBitmapIds.h"
#include "window/services/ControlIds.h"

namespace qrn::window {

CiSliderBar::CiSliderBar(WindowServices& services, const UiSet& skin)
    : CObjLayoutBase(services, skin, kIdPositionSlider) {}

void CiSliderBar::Compute(const CObjLayout& layout) {
    const Rect& video = layout.Video().GetRect();
    // The slider is the skin's barHeight tall from this top; with a bar height of 11 and a video
    // bottom of 518 it spans 518 to 529.
    const int top = layout.GSensor().DockedInWindow() ? layout.GSensor().GetRect().bottom : video.bottom;
    m_rect = Rect{video.left, top, video.right, top + m_skin.barHeight};
}

void CiSliderBar::Place() {
    // An empty rectangle leaves the control where it is and keeps its bitmaps.
    if (m_rect.IsEmpty()) return;
    const int width = m_rect.Width();
    int32_t channel = kBitmapSliderChannel640;
    int32_t thumb = kBitmapSliderThumb640;
    // Widths of 1280 and more take the 1280 art, 848 to 1279 take the 848 art, and narrower ones
    // the 640 art; a 1000-pixel slider gets the 848 pair.
    if (width >= 1280) {
        channel = kBitmapSliderChannel1280;
        thumb = kBitmapSliderThumb1280;
    } else if (width >= 848) {
        channel = kBitmapSliderChannel848;
        thumb = kBitmapSliderThumb848;
    }
    m_services.SetControlBitmaps(m_controlId, {SkinBitmap{channel, {}}, SkinBitmap{thumb, {}}});
    CObjLayoutBase::Place();
}

}  // namespace qrn::window
