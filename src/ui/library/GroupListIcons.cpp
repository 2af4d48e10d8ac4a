/*
 * Draws the group list's three images at run time onto transparent 16 x 16 pixmaps. The normal and
 * damaged images share the film strip: the damaged one uses a greyer frame with a red cross over
 * it. The locked image is a padlock drawn on its own. Icon maps an image number to one of the
 * three and falls back to the normal one.
 */
#include "ui/library/GroupListIcons.h"

#include <QPainter>
#include <QPixmap>

namespace qrn::ui {
namespace {

// The pixmap starts transparent so only the drawn shapes show over the row's background.
QPixmap Blank() {
    QPixmap pixmap(GroupListIcons::kSize, GroupListIcons::kSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A strip of film: a dark frame with sprocket holes along its top and bottom.
void DrawFilm(QPainter& painter, const QColor& frame) {
    painter.fillRect(QRect(1, 2, 14, 12), frame);
    painter.fillRect(QRect(3, 5, 10, 6), QColor(0xD8, 0xE4, 0xF0));
    // x runs 2, 5, 8, 11, 14, which gives five one-pixel holes at y 3 and five at y 12.
    for (int x = 2; x < 15; x += 3) {
        painter.fillRect(QRect(x, 3, 1, 1), Qt::white);
        painter.fillRect(QRect(x, 12, 1, 1), Qt::white);
    }
}

}  // namespace

QPixmap GroupListIcons::Normal() {
    QPixmap pixmap = Blank();
    QPainter painter(&pixmap);
    DrawFilm(painter, QColor(0x40, 0x40, 0x48));
    return pixmap;
}

QPixmap GroupListIcons::Locked() {
    QPixmap pixmap = Blank();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shackle, then the body with its key hole.
    painter.setPen(QPen(QColor(0x70, 0x60, 0x20), 2));
    painter.setBrush(Qt::NoBrush);
    // Qt angles are in sixteenths of a degree, so 0 to 180 * 16 draws the upper half of the
    // ellipse, which forms the shackle's arch.
    painter.drawArc(QRectF(4, 1, 8, 9), 0, 180 * 16);
    painter.drawLine(QPointF(4, 5.5), QPointF(4, 8));
    painter.drawLine(QPointF(12, 5.5), QPointF(12, 8));
    painter.setPen(QPen(QColor(0x80, 0x60, 0x00), 1));
    painter.setBrush(QColor(0xF0, 0xC0, 0x20));
    painter.drawRoundedRect(QRectF(2.5, 7.5, 11, 8), 1.5, 1.5);
    painter.fillRect(QRect(7, 10, 2, 3), QColor(0x50, 0x38, 0x00));
    return pixmap;
}

QPixmap GroupListIcons::Damaged() {
    QPixmap pixmap = Blank();
    QPainter painter(&pixmap);
    DrawFilm(painter, QColor(0x70, 0x70, 0x70));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xD0, 0x10, 0x10), 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    painter.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    return pixmap;
}

QIcon GroupListIcons::Icon(int32_t image) {
    switch (image) {
        case 1:
            return QIcon(Locked());
        case 2:
            return QIcon(Damaged());
        default:
            return QIcon(Normal());
    }
}

}  // namespace qrn::ui
