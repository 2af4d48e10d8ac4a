#pragma once
// The map panel: a square beside the video in the medium and small sizes, a box over the video's
// right side in the large size, or a window of its own.
#include "window/layout/CiPanel.h"

namespace qrn::window {

class CiGoogleMap : public CiPanel {
public:
    CiGoogleMap(WindowServices& services, const UiSet& skin);

    void Compute(const CObjLayout& layout) override;
};

}  // namespace qrn::window
