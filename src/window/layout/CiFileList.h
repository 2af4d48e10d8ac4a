#pragma once
// The group list: under the video (and the docked G-sensor panel and the position slider), as
// wide as the video, reaching down to the button row of the skin's window height.
#include <array>

#include "window/layout/CObjLayoutBase.h"

namespace qrn::window {

class CiFileList : public CObjLayoutBase {
public:
    // Room between the list's bottom and the window's bottom: the button row.
    static constexpr int kRoomBelow = 56;
    // The list never gets shorter than its header and two rows.
    static constexpr int kMinimumHeight = 72;

    CiFileList(WindowServices& services, const UiSet& skin);

    void Compute(const CObjLayout& layout) override;
    // Moves the list and sets its column widths.
    void Place() override;

    // The five column widths of a list this wide: the skin's base widths, each with an equal
    // share of the width beyond their sum.
    static std::array<int, 5> ColumnWidths(const UiSet& skin, int listWidth);
};

}  // namespace qrn::window
