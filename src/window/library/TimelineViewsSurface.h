#pragma once
// What the recording grid and the group list show, as the window logic decides it: rows, cells,
// images, check boxes, cell kinds (the toolkit gives each its colour), selection and scrolling.
// The toolkit side implements it and forwards clicks to TimelineViews.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qrn::window {

inline constexpr int kGroupListColumns = 5;

// What a grid row's colour follows: locked recordings by the lock bits set, damaged ones.
enum class GridCellKind : int32_t {
    kNormal,
    kLockedBoth,  // lock bits 0x02 and 0x08
    kLocked02,    // 0x02 only
    kLocked08,    // 0x08 only
    kDamaged,
};

struct GridRow {
    std::string label;  // "G<group>-<position>"
    std::string time;   // the shown start, in its grid form
    GridCellKind kind = GridCellKind::kNormal;
    bool operator==(const GridRow&) const = default;
};

struct GroupListRow {
    std::array<std::string, kGroupListColumns> columns;
    int32_t image = 0;  // 0 normal, 1 locked, 2 damaged
    bool checked = false;
    bool operator==(const GroupListRow&) const = default;
};

class TimelineViewsSurface {
public:
    virtual ~TimelineViewsSurface() = default;

    // The group list. Rows are 0-based; -1 selects none.
    virtual void SetGroupColumns(const std::array<std::string, kGroupListColumns>& titles) = 0;
    virtual void SetGroupColumnWidths(const std::array<int32_t, kGroupListColumns>& widths) = 0;
    virtual void SetGroupRows(const std::vector<GroupListRow>& rows) = 0;
    virtual void SelectGroupRow(int32_t row) = 0;
    virtual void EnsureGroupRowVisible(int32_t row) = 0;

    // The grid: a header row, then row k (1-based) for recording k. Row 0 selects none.
    virtual void SetGridHeader(const std::string& label, const std::string& time) = 0;
    virtual void SetGridRows(const std::vector<GridRow>& rows) = 0;
    virtual void SelectGridRow(int32_t row) = 0;
    // Scrolls so that recording row `row` is the first one shown.
    virtual void ScrollGridTo(int32_t row) = 0;
    // The grid's height in pixels, its header included.
    virtual int32_t GridHeight() const = 0;

    // What screen readers call the two views.
    virtual void SetAccessibleNames(const std::string& grid, const std::string& groupList) = 0;
};

}  // namespace qrn::window
