/*
 * Turns QTreeWidget into a flat, single-selection, read-only list that the logic fills wholesale
 * through SetRows and selects through SelectRow, both with signals blocked so nothing they change
 * is reported back. User actions leave as row-indexed signals: clicks and double clicks come from
 * itemClicked and itemDoubleClicked, and ticks come from itemChanged. Each mouse press first
 * records whether it landed on a check box, and that flag silences the click or double-click
 * signal that follows, so a tick never also counts as a click. Enter on the current row becomes
 * RowDoubleClicked.
 */
#include "ui/library/GroupListWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionViewItem>

#include "ui/library/GradientHeaderView.h"
#include "ui/library/GroupListIcons.h"

namespace qrn::ui {
namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

GroupListWidget::GroupListWidget(QWidget* parent) : QTreeWidget(parent) {
    // The three icons are built once here, so SetRows only copies them onto each row.
    for (int i = 0; i < static_cast<int>(m_icons.size()); ++i)
        m_icons[static_cast<std::size_t>(i)] = GroupListIcons::Icon(i);
    setHeader(new GradientHeaderView(this));
    setColumnCount(window::kGroupListColumns);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(GroupListIcons::kSize, GroupListIcons::kSize));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);

    connect(this, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { OnItemClicked(item); });
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OnItemDoubleClicked(item); });
    connect(this, &QTreeWidget::itemChanged, this, &GroupListWidget::OnItemChanged);
}

void GroupListWidget::SetColumns(const std::array<std::string, window::kGroupListColumns>& titles) {
    QStringList labels;
    for (const std::string& title : titles) labels << FromUtf8(title);
    setHeaderLabels(labels);
}

void GroupListWidget::SetColumnWidths(const std::array<int32_t, window::kGroupListColumns>& widths) {
    for (int c = 0; c < window::kGroupListColumns; ++c)
        setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
}

void GroupListWidget::SetRows(const std::vector<window::GroupListRow>& rows) {
    // The blocker keeps clear() and setCheckState from emitting itemChanged, which would otherwise
    // report a tick for every row being filled.
    const QSignalBlocker quiet(this);
    clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const window::GroupListRow& row : rows) {
        auto* item = new QTreeWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        for (int c = 0; c < window::kGroupListColumns; ++c)
            item->setText(c, FromUtf8(row.columns[static_cast<std::size_t>(c)]));
        item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
        // An image number outside 0..2, such as -1 or 5, shows the normal icon rather than
        // indexing past the array.
        const bool known = row.image >= 0 && row.image < static_cast<int32_t>(m_icons.size());
        item->setIcon(0, m_icons[known ? static_cast<std::size_t>(row.image) : 0]);
        items.push_back(item);
    }
    addTopLevelItems(items);
}

QTreeWidgetItem* GroupListWidget::Row(int32_t row) const {
    // Rows are 0-based top-level positions, the same numbering the signals report through
    // indexOfTopLevelItem; anything outside the current count gives null.
    if (row < 0 || row >= topLevelItemCount()) return nullptr;
    return topLevelItem(row);
}

void GroupListWidget::SelectRow(int32_t row) {
    const QSignalBlocker quiet(this);
    QTreeWidgetItem* item = Row(row);
    if (item == nullptr) {
        clearSelection();
        return;
    }
    setCurrentItem(item);
    item->setSelected(true);
}

void GroupListWidget::EnsureRowVisible(int32_t row) {
    if (QTreeWidgetItem* item = Row(row)) scrollToItem(item);
}

// Builds the same style option the view paints with, including the check and decoration features,
// so the style's check-indicator rect matches where the box is actually drawn. Only column 0
// carries a box.
bool GroupListWidget::OnCheckIndicator(const QPoint& position) const {
    const QModelIndex index = indexAt(position);
    if (!index.isValid() || index.column() != 0) return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    option.index = index;
    const QRect check = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
    return check.contains(position);
}

void GroupListWidget::mousePressEvent(QMouseEvent* event) {
    // The flag is set at press time and read when itemClicked arrives on release, so where the
    // press landed decides the whole click.
    m_pressOnCheck = OnCheckIndicator(event->position().toPoint());
    QTreeWidget::mousePressEvent(event);
}

void GroupListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // The check is repeated for the double click, so a double click on the box emits no
    // RowDoubleClicked.
    m_pressOnCheck = OnCheckIndicator(event->position().toPoint());
    QTreeWidget::mouseDoubleClickEvent(event);
}

void GroupListWidget::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QTreeWidgetItem* item = currentItem();
    // Only Enter with a current item is taken here; every other key, and Enter with nothing
    // current, keeps the tree's own handling.
    if (!enter || item == nullptr) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    emit RowDoubleClicked(indexOfTopLevelItem(item));
}

void GroupListWidget::OnItemClicked(QTreeWidgetItem* item) {
    if (m_pressOnCheck) return;
    emit RowClicked(indexOfTopLevelItem(item));
}

void GroupListWidget::OnItemDoubleClicked(QTreeWidgetItem* item) {
    if (m_pressOnCheck) return;
    emit RowDoubleClicked(indexOfTopLevelItem(item));
}

void GroupListWidget::OnItemChanged(QTreeWidgetItem* item, int column) {
    // Only column 0 has a check box. Because SetRows blocks signals, this fires only for ticks the
    // user makes.
    if (column != 0) return;
    emit RowChecked(indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
}

}  // namespace qrn::ui
