#pragma once
// The recording grid: a column at the video's right edge in the medium and small sizes, under the
// docked map when the map takes the column's top; hidden in the large size.
#include "window/layout/CObjLayoutBase.h"

namespace qrn::window {

class CiFileGrid : public CObjLayoutBase {
public:
    CiFileGrid(WindowServices& services, const UiSet& skin);

    void Compute(const CObjLayout& layout) override;
};

}  // namespace qrn::window
