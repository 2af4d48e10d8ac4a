/*
 * Paints the group list's header sections itself: each section gets a top-to-bottom gradient
 * between the two skin colours, a darker dividing line at its right edge and its model title in
 * white. Sections take no clicks and never highlight.
 */
#include "ui/library/GradientHeaderView.h"

#include <QLinearGradient>
#include <QPainter>

#include "ui/library/ColorRef.h"

namespace qrn::ui {

GradientHeaderView::GradientHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setHighlightSections(false);
}

void GradientHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    // An invalid rect, such as one for a zero-width section, has nothing to paint, so the painter
    // is left untouched.
    if (!rect.isValid()) return;
    painter->save();
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, ColorFromColorRef(kTopColorRef));
    gradient.setColorAt(1, ColorFromColorRef(kBottomColorRef));
    painter->fillRect(rect, gradient);
    // A darker line parts the sections.
    painter->setPen(ColorFromColorRef(kBottomColorRef).darker(130));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->setPen(Qt::white);
    const QString title = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    painter->drawText(rect.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeading, title);
    painter->restore();
}

}  // namespace qrn::ui
