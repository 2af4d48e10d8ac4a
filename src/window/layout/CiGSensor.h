#pragma once
// The G-sensor graph's panel: docked under the video in the medium and small sizes, floating in
// the large size.
#include "window/layout/CiPanel.h"

namespace qrn::window {

class CiGSensor : public CiPanel {
public:
    CiGSensor(WindowServices& services, const UiSet& skin);

    // Whether the panel belongs inside the window for this layout.
    bool ShouldDock(const CObjLayout& layout) const;
    // Before floating, the panel keeps its place on the screen (under the window when it has
    // never been docked), with the skin's panel height.
    void PrepareToFloat(const Rect& window);
    void Compute(const CObjLayout& layout) override;
};

}  // namespace qrn::window
