#pragma once
// The group list (control 1034): one row per group of recordings in five columns, each with a
// check box and an image, full-row selection, black text on white under a gradient header. It
// reports clicks, double clicks and ticks by row; a click on a check box only ticks.
#include <QIcon>
#include <QTreeWidget>
#include <array>
#include <string>
#include <vector>

#include "window/library/TimelineViewsSurface.h"

namespace qrn::ui {

class GroupListWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit GroupListWidget(QWidget* parent = nullptr);

    void SetColumns(const std::array<std::string, window::kGroupListColumns>& titles);
    void SetColumnWidths(const std::array<int32_t, window::kGroupListColumns>& widths);
    // Replaces the rows; reports no ticks for what it sets.
    void SetRows(const std::vector<window::GroupListRow>& rows);
    void SelectRow(int32_t row);
    void EnsureRowVisible(int32_t row);
    // The row's item; null when there is none.
    QTreeWidgetItem* Row(int32_t row) const;

signals:
    void RowClicked(int row);
    void RowDoubleClicked(int row);
    void RowChecked(int row, bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Enter on a row does what a double click does: the group plays.
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool OnCheckIndicator(const QPoint& position) const;
    void OnItemClicked(QTreeWidgetItem* item);
    void OnItemDoubleClicked(QTreeWidgetItem* item);
    void OnItemChanged(QTreeWidgetItem* item, int column);

    std::array<QIcon, 3> m_icons;
    // Whether the last press was on a check box: that click ticks and does nothing else.
    bool m_pressOnCheck = false;
};

}  // namespace qrn::ui
