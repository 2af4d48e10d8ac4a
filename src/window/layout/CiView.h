#pragma once
// The video area: both video outputs, sized by the view size.
#include "window/layout/CObjLayoutBase.h"
#include "window/layout/ViewSize.h"

namespace qrn::window {

class CiView : public CObjLayoutBase {
public:
    CiView(WindowServices& services, const UiSet& skin);

    void Compute(const CObjLayout& layout) override;
    // Moves both outputs; the second channel's area lies under the first.
    void Place() override;

    static Size VideoSize(ViewSize view);
};

}  // namespace qrn::window
