#pragma once
// The recording grid (control 1033): a header row over one 24-pixel row per recording, a label
// column ("G1-2") and a time column. Rows of locked recordings are coloured by their lock bits,
// rows of damaged ones by their own colour. Rows are reported 1-based, as the logic counts them
// (the header is row 0).
#include <QColor>
#include <QTableWidget>
#include <string>
#include <vector>

#include "window/library/TimelineViewsSurface.h"

namespace qrn::ui {

class RecordingGridWidget : public QTableWidget {
    Q_OBJECT
public:
    // Fixed colours until the skin provides them (0x00BBGGRR, as the skin gives them).
    static constexpr uint32_t kLabelTextColorRef = 0xFFFFFF;
    static constexpr uint32_t kLabelBackColorRef = 0x808080;
    static constexpr uint32_t kLockedBothBackColorRef = 0xCCFFFF;
    static constexpr uint32_t kLocked02BackColorRef = 0xCCEEFF;
    static constexpr uint32_t kLocked08BackColorRef = 0xAAF0FF;
    static constexpr uint32_t kDamagedBackColorRef = 0xCCCCFF;

    explicit RecordingGridWidget(QWidget* parent = nullptr);

    void SetHeader(const std::string& label, const std::string& time);
    void SetRows(const std::vector<window::GridRow>& rows);
    // Row 0 (or any row no recording has) selects none.
    void SelectRow(int32_t row);
    void ScrollToRow(int32_t row);
    // The first recording row shown (1-based).
    int32_t TopRow() const;

    // The background and text colours of a row's cells.
    static QColor Background(window::GridCellKind kind, int column);
    static QColor Foreground(window::GridCellKind kind, int column);

signals:
    void RowClicked(int row);
    void RowDoubleClicked(int row);

protected:
    // Enter on a row does what a double click does: the recording plays.
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace qrn::ui
