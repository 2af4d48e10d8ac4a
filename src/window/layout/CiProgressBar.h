#pragma once
// The job progress bar: a strip over the bottom of the video area.
#include "window/layout/CObjLayoutBase.h"

namespace qrn::window {

class CiProgressBar : public CObjLayoutBase {
public:
    CiProgressBar(WindowServices& services, const UiSet& skin);

    void Compute(const CObjLayout& layout) override;
};

}  // namespace qrn::window
