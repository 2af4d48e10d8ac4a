#pragma once
// The two timeline views on Qt: shows what the logic decides in the grid and the group list
// widgets, and forwards their clicks, double clicks and ticks to the logic.
#include <QObject>
#include <QPointer>

#include "ui/library/GroupListWidget.h"
#include "ui/library/RecordingGridWidget.h"
#include "window/library/TimelineViewsSurface.h"

namespace qrn::window {
class TimelineViews;
}

namespace qrn::ui {

class QtTimelineViewsSurface : public window::TimelineViewsSurface {
public:
    // The widgets are the window's; they may go before this object.
    QtTimelineViewsSurface(RecordingGridWidget* grid, GroupListWidget* list);
    ~QtTimelineViewsSurface() override;
    QtTimelineViewsSurface(const QtTimelineViewsSurface&) = delete;
    QtTimelineViewsSurface& operator=(const QtTimelineViewsSurface&) = delete;

    // Sends the widgets' clicks to `views`, which must outlive the connection (until this
    // object or the widgets go).
    void Connect(window::TimelineViews& views);

    void SetGroupColumns(const std::array<std::string, window::kGroupListColumns>& titles) override;
    void SetGroupColumnWidths(const std::array<int32_t, window::kGroupListColumns>& widths) override;
    void SetGroupRows(const std::vector<window::GroupListRow>& rows) override;
    void SelectGroupRow(int32_t row) override;
    void EnsureGroupRowVisible(int32_t row) override;
    void SetGridHeader(const std::string& label, const std::string& time) override;
    void SetGridRows(const std::vector<window::GridRow>& rows) override;
    void SelectGridRow(int32_t row) override;
    void ScrollGridTo(int32_t row) override;
    int32_t GridHeight() const override;
    void SetAccessibleNames(const std::string& grid, const std::string& groupList) override;

private:
    QPointer<RecordingGridWidget> m_grid;
    QPointer<GroupListWidget> m_list;
    QList<QMetaObject::Connection> m_connections;
};

}  // namespace qrn::ui
