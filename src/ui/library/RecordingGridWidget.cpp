/*
 * Turns QTableWidget into a two-column, read-only grid whose fixed row and header heights come
 * from the logic's constants. SetRows rebuilds every cell, with colours chosen by Background and
 * Foreground from the row's kind. SelectRow and ScrollToRow take the logic's 1-based rows, and the
 * click signals add one to the table's 0-based row, so logic row 1 is table row 0. Rebuilds and
 * selections run with signals blocked, so only user actions reach the signals.
 */
#include "ui/library/RecordingGridWidget.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "ui/library/ColorRef.h"
#include "window/library/TimelineViews.h"

namespace qrn::ui {
namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr int kLabelColumn = 0;
constexpr int kTimeColumn = 1;

}  // namespace

RecordingGridWidget::RecordingGridWidget(QWidget* parent) : QTableWidget(0, 2, parent) {
    verticalHeader()->hide();
    // Fixed sections stop the user from resizing rows, so every row stays kGridRowHeight tall.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(window::TimelineViews::kGridRowHeight);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setFixedHeight(window::TimelineViews::kGridHeaderHeight);
    // The label column fits its text and the time column takes the remaining width, so no
    // horizontal scrolling is needed.
    horizontalHeader()->setSectionResizeMode(kLabelColumn, QHeaderView::ResizeToContents);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsClickable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Per-item scrolling makes the vertical bar's value a row index, which ScrollToRow relies on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    // No frame and no horizontal bar: the rows that fit are (height - header) / row height.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    connect(this, &QTableWidget::cellClicked, this, [this](int row, int) { emit RowClicked(row + 1); });
    connect(this, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { emit RowDoubleClicked(row + 1); });
}

QColor RecordingGridWidget::Background(window::GridCellKind kind, int column) {
    switch (kind) {
        case window::GridCellKind::kLockedBoth:
            return ColorFromColorRef(kLockedBothBackColorRef);
        case window::GridCellKind::kLocked02:
            return ColorFromColorRef(kLocked02BackColorRef);
        case window::GridCellKind::kLocked08:
            return ColorFromColorRef(kLocked08BackColorRef);
        case window::GridCellKind::kDamaged:
            return ColorFromColorRef(kDamagedBackColorRef);
        case window::GridCellKind::kNormal:
            break;
    }
    // A normal row gets a grey label cell and a white time cell. Every other kind gives both cells
    // the same colour.
    return column == kLabelColumn ? ColorFromColorRef(kLabelBackColorRef) : QColor(Qt::white);
}

QColor RecordingGridWidget::Foreground(window::GridCellKind kind, int column) {
    if (kind == window::GridCellKind::kNormal && column == kLabelColumn)
        return ColorFromColorRef(kLabelTextColorRef);
    return QColor(Qt::black);
}

void RecordingGridWidget::SetHeader(const std::string& label, const std::string& time) {
    setHorizontalHeaderLabels({FromUtf8(label), FromUtf8(time)});
}

void RecordingGridWidget::SetRows(const std::vector<window::GridRow>& rows) {
    const QSignalBlocker quiet(this);
    // Updates are paused while every cell is rebuilt, so the table repaints once at the end
    // instead of after each cell.
    setUpdatesEnabled(false);
    clearContents();
    setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const window::GridRow& row = rows[static_cast<std::size_t>(r)];
        const QString texts[2] = {FromUtf8(row.label), FromUtf8(row.time)};
        for (int c = 0; c < 2; ++c) {
            auto* cell = new QTableWidgetItem(texts[c]);
            cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            cell->setBackground(Background(row.kind, c));
            cell->setForeground(Foreground(row.kind, c));
            setItem(r, c, cell);
        }
    }
    setUpdatesEnabled(true);
}

void RecordingGridWidget::SelectRow(int32_t row) {
    const QSignalBlocker quiet(this);
    // For example, with 5 rows, logic rows 1 to 5 select table rows 0 to 4, while 0, 6 or -1 clear
    // the selection. The time cell becomes the current cell.
    if (row < 1 || row > rowCount()) {
        clearSelection();
        return;
    }
    setCurrentCell(row - 1, kTimeColumn);
}

void RecordingGridWidget::ScrollToRow(int32_t row) {
    // Row 1 sets the bar to 0, the top, and anything below 1 is clamped to 0 as well. A value past
    // the end is clamped by the scroll bar's own range.
    verticalScrollBar()->setValue(std::max(0, row - 1));
}

void RecordingGridWidget::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || currentRow() < 0) {
        QTableWidget::keyPressEvent(event);
        return;
    }
    const int row = currentRow() + 1;
    // Enter emits the click first and then the double click, in the same order a real double click
    // produces them.
    emit RowClicked(row);
    emit RowDoubleClicked(row);
}

int32_t RecordingGridWidget::TopRow() const {
    // rowAt(0) is the table row at the top of the viewport. With no rows it returns -1, so TopRow
    // gives 0.
    return rowAt(0) + 1;
}

}  // namespace qrn::ui
