/*
 * Paints a QAbstractButton from a four-state face strip, choosing at each paint the slice that
 * matches whether the button is enabled, pressed or under the pointer. A button without a face
 * draws its text instead.
 */
#include "ui/skin/SkinButton.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

#include "ui/skin/SkinArt.h"

namespace qrn::ui {

SkinButton::SkinButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // WA_Hover makes Qt track the pointer, so underMouse() is current when State() reads it.
    setAttribute(Qt::WA_Hover);
}

void SkinButton::SetFace(const QPixmap& strip) {
    m_strip = strip;
    update();
}

QSize SkinButton::sizeHint() const {
    if (m_strip.isNull()) return {SkinArt::kButtonSide, SkinArt::kButtonSide};
    // One state's width: a 96 x 24 strip gives 24 x 24.
    return {m_strip.width() / SkinArt::kStates, m_strip.height()};
}

int SkinButton::State() const {
    if (!isEnabled()) return 3;
    if (isDown()) return 2;
    if (underMouse()) return 1;
    return 0;
}

void SkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_strip.isNull()) {
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(rect(), Qt::AlignCenter, text());
    } else {
        const int width = m_strip.width() / SkinArt::kStates;
        // The chosen slice is stretched over the widget's whole rect.
        painter.drawPixmap(rect(), m_strip, QRect(State() * width, 0, width, m_strip.height()));
    }
    if (hasFocus()) {
        // Keyboard users see where the focus is.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

// Entering or leaving changes State(), so the button is repainted.
void SkinButton::enterEvent(QEnterEvent* event) {
    update();
    QAbstractButton::enterEvent(event);
}

void SkinButton::leaveEvent(QEvent* event) {
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace qrn::ui
