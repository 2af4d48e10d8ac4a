/*
 * Draws the skin's built-in art with QPainter and keeps each drawing by resource id, while art
 * named by a file is loaded from disk. Image() and ImageSize() pick the source the same way: a
 * bitmap with a file name uses the file, and one without uses its resource id. Built-in images
 * come from Draw(), which sends each id to a painter: the background, slider channels at three
 * widths, one thumb for all three sizes, four-state face strips for buttons, and a single volume
 * icon. Any other id gives a null pixmap. BuiltIn() draws an id only once, so asking for a size
 * before the image costs no second drawing.
 */
#include "ui/skin/SkinArt.h"

#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "window/layout/SkinBitmapIds.h"

namespace qrn::ui {

using namespace window;

namespace {

// The four states of a face: its fill, and how far the glyph is pushed in.
struct StateLook {
    QColor top, bottom, glyph;
    int offset;
};
// Tied to SkinArt::kStates, so the table, the strip's width and SkinButton's slicing all count the
// same four states.
constexpr int kStateCount = SkinArt::kStates;
// Entries follow SkinButton::State(): 0 normal, 1 under the pointer, 2 pressed, 3 disabled. Only
// the pressed look moves its glyph, one pixel right and down.
const StateLook kLooks[kStateCount] = {
    {QColor(0x4A, 0x50, 0x5C), QColor(0x2A, 0x2E, 0x36), QColor(0xE8, 0xEC, 0xF2), 0},
    {QColor(0x5E, 0x6A, 0x7E), QColor(0x36, 0x3E, 0x4C), QColor(0xFF, 0xFF, 0xFF), 0},
    {QColor(0x22, 0x26, 0x2C), QColor(0x3A, 0x40, 0x4A), QColor(0xC8, 0xD8, 0xF0), 1},
    {QColor(0x3A, 0x3C, 0x40), QColor(0x30, 0x32, 0x36), QColor(0x70, 0x74, 0x7A), 0},
};

// A glyph drawn in a 24 x 24 cell whose centre is (12, 12).
void DrawGlyph(QPainter& p, int32_t resource, const QColor& colour) {
    // The 2-pixel round pen gives line glyphs their weight, and the brush fills closed shapes in
    // the same colour. Cases that draw outlines turn the brush off first.
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    // Flat side at x, from y 7 to 17, with the tip 7 pixels away in direction dir (1 right, -1
    // left). For example, triangle(8, 1) has corners (8, 7), (15, 12) and (8, 17).
    const auto triangle = [&](qreal x, qreal dir) {
        QPainterPath path;
        path.moveTo(x, 7);
        path.lineTo(x + 7 * dir, 12);
        path.lineTo(x, 17);
        path.closeSubpath();
        p.drawPath(path);
    };
    QFont font = p.font();
    font.setPixelSize(9);
    font.setBold(true);
    p.setFont(font);
    // Text glyphs switch to a 1-pixel pen and centre the text in the 24 x 24 cell, using the
    // 9-pixel bold font set above.
    const auto label = [&](const char* text) {
        p.setPen(colour);
        p.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, QString::fromLatin1(text));
    };
    switch (resource) {
        case kBitmapPlay:
            triangle(8, 1);
            break;
        case kBitmapPause:
            p.drawRect(7, 7, 3, 10);
            p.drawRect(14, 7, 3, 10);
            break;
        case kBitmapStop:
            p.drawRect(7, 7, 10, 10);
            break;
        // Two right-pointing triangles with tips at 12 and 19. Back mirrors them, with tips at 12
        // and 5.
        case kBitmapNext:
            triangle(5, 1);
            triangle(12, 1);
            break;
        case kBitmapBack:
            triangle(19, -1);
            triangle(12, -1);
            break;
        case kBitmapOpen: {
            QPainterPath eject;
            eject.moveTo(6, 13);
            eject.lineTo(12, 6);
            eject.lineTo(18, 13);
            eject.closeSubpath();
            p.drawPath(eject);
            p.drawRect(6, 16, 12, 2);
            break;
        }
        case kBitmapSnapshot:
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(5, 8, 14, 10, 2, 2);
            p.drawEllipse(QPointF(12, 13), 3, 3);
            p.drawLine(9, 8, 10, 6);
            break;
        case kBitmapSave:
            p.drawLine(12, 5, 12, 14);
            p.drawLine(8, 11, 12, 15);
            p.drawLine(16, 11, 12, 15);
            p.drawLine(6, 18, 18, 18);
            break;
        case kBitmapToolbox:
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(12, 12), 5, 5);
            // Eight ticks, one every 45 degrees, each running from 6 to 8 pixels out from the
            // centre. save and restore undo the translation and rotation, so each tick starts from
            // the unrotated cell.
            for (int a = 0; a < 360; a += 45) {
                p.save();
                p.translate(12, 12);
                p.rotate(a);
                p.drawLine(0, -6, 0, -8);
                p.restore();
            }
            break;
        case kBitmapExit:
            p.drawLine(8, 8, 16, 16);
            p.drawLine(16, 8, 8, 16);
            break;
        case kBitmapMinimise:
            p.drawLine(7, 16, 17, 16);
            break;
        case kBitmapDelete:
            p.setBrush(Qt::NoBrush);
            p.drawRect(8, 9, 8, 9);
            p.drawLine(6, 7, 18, 7);
            break;
        case kBitmapUnlock:
            p.setBrush(Qt::NoBrush);
            p.drawRect(7, 11, 10, 7);
            // Qt counts angles in sixteenths of a degree, so this is the upper half of the
            // ellipse, standing over the body.
            p.drawArc(QRectF(8, 4, 8, 10), 0, 180 * 16);
            break;
        case kBitmapRepair:
            p.drawLine(7, 17, 14, 10);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(15.5, 8.5), 3, 3);
            break;
        case kBitmapRotation:
            p.setBrush(Qt::NoBrush);
            // Starting at 30 degrees and running 300 degrees leaves a 60-degree gap at the upper
            // right, where the short line sits.
            p.drawArc(QRectF(6, 6, 12, 12), 30 * 16, 300 * 16);
            p.drawLine(17, 6, 17, 10);
            break;
        case kBitmapRepeat:
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(6, 8, 12, 8, 3, 3);
            p.drawLine(13, 6, 15, 8);
            break;
        case kBitmapGSensor:
            label("G");
            break;
        case kBitmapMap:
            label("MAP");
            break;
        case kBitmapKml:
            label("KML");
            break;
        case kBitmapViewLarge:
            label("L");
            break;
        case kBitmapViewMedium:
            label("M");
            break;
        case kBitmapViewSmall:
            label("S");
            break;
        case kBitmapSpeedMph:
            label("mph");
            break;
        case kBitmapSpeedKmh:
            label("km");
            break;
        case kBitmapPanelDocked:
            p.setBrush(Qt::NoBrush);
            p.drawRect(6, 6, 12, 12);
            p.drawLine(6, 12, 18, 12);
            break;
        case kBitmapPanelFloating:
            p.setBrush(Qt::NoBrush);
            p.drawRect(8, 4, 10, 10);
            p.drawRect(5, 9, 10, 10);
            break;
        case kBitmapVolume: {
            QPainterPath speaker;
            speaker.moveTo(5, 10);
            speaker.lineTo(9, 10);
            speaker.lineTo(13, 6);
            speaker.lineTo(13, 18);
            speaker.lineTo(9, 14);
            speaker.lineTo(5, 14);
            speaker.closeSubpath();
            p.drawPath(speaker);
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(12, 8, 6, 8), -60 * 16, 120 * 16);
            break;
        }
        // An id without a glyph, such as kBitmapSmallButton, leaves only the face.
        default:
            break;
    }
}

// A face strip: four states side by side.
QPixmap FaceStrip(int32_t resource) {
    // With 24-pixel sides the strip is 96 x 24, and state s starts at x = s * 24.
    const int side = SkinArt::kButtonSide;
    QPixmap strip(side * kStateCount, side);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    for (int s = 0; s < kStateCount; ++s) {
        const StateLook& look = kLooks[s];
        p.save();
        p.translate(s * side, 0);
        QLinearGradient fill(0, 0, 0, side);
        fill.setColorAt(0, look.top);
        fill.setColorAt(1, look.bottom);
        p.setPen(QColor(0x16, 0x18, 0x1C));
        p.setBrush(fill);
        // The half-pixel inset puts the 1-pixel outline on pixel centres, so antialiasing keeps it
        // sharp inside the 24-pixel cell.
        p.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), 5, 5);
        // Moves only the glyph, after the face is filled; the pressed look shifts it by one pixel.
        p.translate(look.offset, look.offset);
        DrawGlyph(p, resource, look.glyph);
        p.restore();
    }
    return strip;
}

QPixmap Background() {
    // Drawn in nine parts over the window: corners and edges keep their size, the middle
    // stretches.
    QPixmap art(96, 96);
    QPainter p(&art);
    QLinearGradient fill(0, 0, 0, 96);
    fill.setColorAt(0, QColor(0x3C, 0x42, 0x4E));
    fill.setColorAt(0.4, QColor(0x24, 0x28, 0x30));
    fill.setColorAt(1, QColor(0x1A, 0x1C, 0x22));
    // The gradient covers every pixel, so unlike the other art this pixmap needs no transparent
    // fill first.
    p.fillRect(art.rect(), fill);
    p.setPen(QColor(0x5A, 0x62, 0x70));
    // With a 1-pixel pen, a 95 x 95 rectangle from (0, 0) traces the outermost ring of the 96 x 96
    // image.
    p.drawRect(0, 0, 95, 95);
    return art;
}

QPixmap SliderChannel(int width) {
    // The channel is 11 pixels high like the thumb, and its 4-pixel groove from y 3.5 is centred
    // on the same middle line.
    QPixmap art(width, 11);
    art.fill(Qt::transparent);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x10, 0x12, 0x16));
    p.setBrush(QColor(0x30, 0x34, 0x3C));
    p.drawRoundedRect(QRectF(0.5, 3.5, width - 1, 4), 2, 2);
    return art;
}

QPixmap SliderThumb() {
    QPixmap art(11, 11);
    art.fill(Qt::transparent);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x20, 0x30, 0x48));
    p.setBrush(QColor(0x9C, 0xC4, 0xF0));
    p.drawEllipse(QRectF(0.5, 0.5, 10, 10));
    return art;
}

}  // namespace

QPixmap SkinArt::Draw(int32_t resource) {
    switch (resource) {
        case kBitmapBackground:
            return Background();
        case kBitmapSliderChannel640:
            return SliderChannel(640);
        case kBitmapSliderChannel848:
            return SliderChannel(848);
        case kBitmapSliderChannel1280:
            return SliderChannel(1280);
        case kBitmapSliderThumb640:
        case kBitmapSliderThumb848:
        case kBitmapSliderThumb1280:
            return SliderThumb();
        // Every button face, the plain small button included, is a four-state strip whose glyph
        // DrawGlyph picks by the same id.
        case kBitmapSmallButton:
        case kBitmapStop:
        case kBitmapExit:
        case kBitmapPause:
        case kBitmapPlay:
        case kBitmapSave:
        case kBitmapMinimise:
        case kBitmapNext:
        case kBitmapBack:
        case kBitmapToolbox:
        case kBitmapOpen:
        case kBitmapDelete:
        case kBitmapPanelFloating:
        case kBitmapPanelDocked:
        case kBitmapSnapshot:
        case kBitmapUnlock:
        case kBitmapGSensor:
        case kBitmapMap:
        case kBitmapViewLarge:
        case kBitmapViewMedium:
        case kBitmapViewSmall:
        case kBitmapSpeedMph:
        case kBitmapSpeedKmh:
        case kBitmapRepair:
        case kBitmapKml:
        case kBitmapRotation:
        case kBitmapRepeat:
            return FaceStrip(resource);
        // The volume icon is one 24 x 24 image rather than a strip. It is drawn in the normal
        // glyph colour with no face behind it.
        case kBitmapVolume: {
            QPixmap icon(kButtonSide, kButtonSide);
            icon.fill(Qt::transparent);
            QPainter p(&icon);
            p.setRenderHint(QPainter::Antialiasing);
            DrawGlyph(p, resource, QColor(0xE8, 0xEC, 0xF2));
            return icon;
        }
        default:
            return {};
    }
}

// Draws an id at most once. The first call stores the result, a null pixmap for an unknown id
// included, and later calls return the stored one.
QPixmap SkinArt::BuiltIn(int32_t resource) const {
    const auto found = m_drawn.find(resource);
    if (found != m_drawn.end()) return found->second;
    return m_drawn[resource] = Draw(resource);
}

QPixmap SkinArt::Image(const SkinBitmap& bitmap) const {
    // An empty file name means built-in art. A file is read afresh on each call and is not kept; a
    // missing or unreadable one gives a null pixmap, not built-in art.
    if (bitmap.file.empty()) return BuiltIn(bitmap.resource);
    QPixmap file;
    if (!file.load(QString::fromStdString(bitmap.file))) return {};
    return file;
}

std::optional<QSize> SkinArt::ImageSize(const SkinBitmap& bitmap) const {
    // For a file only the header is read. Built-in art is drawn, and so cached, to learn its size.
    if (!bitmap.file.empty()) {
        // Reading the header is enough to know it is an image of that size.
        QImageReader reader(QString::fromStdString(bitmap.file));
        const QSize size = reader.size();
        // Rejects files Qt cannot decode, and headers that give no size or a zero width or height.
        if (!reader.canRead() || !size.isValid() || size.isEmpty()) return std::nullopt;
        return size;
    }
    const QPixmap art = BuiltIn(bitmap.resource);
    if (art.isNull()) return std::nullopt;
    return art.size();
}

}  // namespace qrn::ui
