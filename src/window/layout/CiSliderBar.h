#pragma once
// The position slider: directly under the video (or under the docked G-sensor panel), as wide as
// the video, with the channel and thumb bitmaps drawn for that width.
#include "window/layout/CObjLayoutBase.h"

namespace qrn::window {

class CiSliderBar : public CObjLayoutBase {
public:
    CiSliderBar(WindowServices& services, const UiSet& skin);

    void Compute(const CObjLayout& layout) override;
    // Moves the slider and gives it the bitmaps for its width.
    void Place() override;
};

}  // namespace qrn::window
