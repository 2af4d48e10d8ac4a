/*
 * Passes the logic's TimelineViewsSurface calls on to the grid and group list widgets, and routes
 * the widgets' signals back to a TimelineViews through lambdas. The widgets are held by QPointer,
 * so each setter does nothing once its widget is gone, and GridHeight then reports 0. Each call to
 * Connect adds a further set of connections, so two calls deliver each click twice.
 */
#include "ui/library/QtTimelineViewsSurface.h"

#include "window/library/TimelineViews.h"

namespace qrn::ui {

QtTimelineViewsSurface::QtTimelineViewsSurface(RecordingGridWidget* grid, GroupListWidget* list)
    : m_grid(grid), m_list(list) {}

QtTimelineViewsSurface::~QtTimelineViewsSurface() {
    // Disconnecting here stops clicks from reaching the logic after this object goes, even when
    // the widgets outlive it. A connection whose widget has already gone is already dead, so
    // disconnecting it has no effect.
    for (const QMetaObject::Connection& connection : m_connections) QObject::disconnect(connection);
}

void QtTimelineViewsSurface::Connect(window::TimelineViews& views) {
    window::TimelineViews* logic = &views;
    if (m_grid) {
        // The widget is also the context object, so Qt drops the connection when the widget is
        // destroyed. The lambda captures only the logic pointer.
        m_connections << QObject::connect(m_grid, &RecordingGridWidget::RowClicked, m_grid,
                                          [logic](int row) { logic->OnGridClick(row); });
        m_connections << QObject::connect(m_grid, &RecordingGridWidget::RowDoubleClicked, m_grid,
                                          [logic](int row) { logic->OnGridDoubleClick(row); });
    }
    if (m_list) {
        // Group rows arrive 0-based from the list, while grid rows arrive 1-based from the grid;
        // both are passed on unchanged.
        m_connections << QObject::connect(m_list, &GroupListWidget::RowClicked, m_list,
                                          [logic](int row) { logic->OnGroupClick(row); });
        m_connections << QObject::connect(m_list, &GroupListWidget::RowDoubleClicked, m_list,
                                          [logic](int row) { logic->OnGroupDoubleClick(row); });
        m_connections << QObject::connect(
            m_list, &GroupListWidget::RowChecked, m_list,
            [logic](int row, bool checked) { logic->OnGroupChecked(row, checked); });
    }
}

void QtTimelineViewsSurface::SetGroupColumns(
    const std::array<std::string, window::kGroupListColumns>& titles) {
    if (m_list) m_list->SetColumns(titles);
}

void QtTimelineViewsSurface::SetGroupColumnWidths(
    const std::array<int32_t, window::kGroupListColumns>& widths) {
    if (m_list) m_list->SetColumnWidths(widths);
}

void QtTimelineViewsSurface::SetGroupRows(const std::vector<window::GroupListRow>& rows) {
    if (m_list) m_list->SetRows(rows);
}

void QtTimelineViewsSurface::SelectGroupRow(int32_t row) {
    if (m_list) m_list->SelectRow(row);
}

void QtTimelineViewsSurface::EnsureGroupRowVisible(int32_t row) {
    if (m_list) m_list->EnsureRowVisible(row);
}

void QtTimelineViewsSurface::SetGridHeader(const std::string& label, const std::string& time) {
    if (m_grid) m_grid->SetHeader(label, time);
}

void QtTimelineViewsSurface::SetGridRows(const std::vector<window::GridRow>& rows) {
    if (m_grid) m_grid->SetRows(rows);
}

void QtTimelineViewsSurface::SelectGridRow(int32_t row) {
    if (m_grid) m_grid->SelectRow(row);
}

void QtTimelineViewsSurface::ScrollGridTo(int32_t row) {
    if (m_grid) m_grid->ScrollToRow(row);
}

int32_t QtTimelineViewsSurface::GridHeight() const {
    return m_grid ? m_grid->height() : 0;
}

void QtTimelineViewsSurface::SetAccessibleNames(const std::string& grid, const std::string& groupList) {
    if (m_grid) m_grid->setAccessibleName(QString::fromStdString(grid));
    if (m_list) m_list->setAccessibleName(QString::fromStdString(groupList));
}

}  // namespace qrn::ui
