#pragma once
// Fills the recording grid again; the layout calls it when the grid's height changed, as the
// number of rows the grid shows follows its height.
namespace qrn::window {

class GridFiller {
public:
    virtual ~GridFiller() = default;
    virtual void RefillGrid() = 0;
};

}  // namespace qrn::window
