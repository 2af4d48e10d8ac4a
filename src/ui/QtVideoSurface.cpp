#include "ui/QtVideoSurface.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTransform>
#include <QWindow>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qrn {

// Format_RGB32 keeps a pixel as the native 32-bit word 0xAARRGGBB; the back buffer promises
// B, G, R, A bytes in memory, which is that word only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kBlack = 0xFF000000u;
// Texts are sized as on a 96 dpi display: the back buffer is measured in pixels, not points,
// so the same frame gets the same texts on every screen.
constexpr int kTextDpi = 96;
constexpr size_t kMaxTexts = 64;

// Coordinates far outside any screen are pulled in, so that no later sum overflows.
constexpr int32_t kCoordinateLimit = 1 << 24;

int32_t Tame(int32_t value) {
    return std::clamp(value, -kCoordinateLimit, kCoordinateLimit);
}

// An empty or inverted rectangle becomes a null one: QRect's own operations would turn it
// the right way round.
QRect ToQRect(const SurfaceRect& rect) {
    const int32_t left = Tame(rect.left), top = Tame(rect.top);
    const int32_t right = Tame(rect.right), bottom = Tame(rect.bottom);
    if (right <= left || bottom <= top) return QRect();
    return QRect(left, top, right - left, bottom - top);
}

bool SameText(const SurfaceText& a, const SurfaceText& b) {
    return a.text == b.text && a.x == b.x && a.y == b.y && a.pointSizeTenths == b.pointSizeTenths &&
           a.bold == b.bold && a.rotate180 == b.rotate180 &&
           (!a.rotate180 || (a.rotateWidth == b.rotateWidth && a.rotateHeight == b.rotateHeight));
}

// Copies `count` texts into the reused slots of `to` (strings keep their capacity).
void CopyTexts(const std::vector<SurfaceText>& from, size_t count, std::vector<SurfaceText>& to,
               size_t& toCount) {
    if (to.size() < count) to.resize(count);
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
    toCount = count;
}

// Source-over of one premultiplied ARGB pixel onto an opaque one.
uint32_t BlendOver(uint32_t over, uint32_t under) {
    const uint32_t alpha = over >> 24;
    if (alpha == 0) return under;
    if (alpha == 255) return over | kOpaque;
    const uint32_t keep = 255 - alpha;
    uint32_t result = kOpaque;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t top = (over >> shift) & 0xFF;
        const uint32_t bottom = (under >> shift) & 0xFF;
        result |= std::min<uint32_t>(255, top + (bottom * keep + 127) / 255) << shift;
    }
    return result;
}

}  // namespace

QtVideoSurface::QtVideoSurface(QWidget* parent)
    : QWidget(parent),
      m_backBuffer(kBackBufferWidth, kBackBufferHeight, QImage::Format_RGB32),
      m_overlay(kBackBufferWidth, kBackBufferHeight, QImage::Format_ARGB32_Premultiplied) {
    // Every pixel of the widget is painted by paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    if (!m_backBuffer.isNull()) m_backBuffer.fill(kBlack);
    if (!m_overlay.isNull()) m_overlay.fill(Qt::transparent);
    WatchAncestors();
    RefreshGeometry();
}

QtVideoSurface::~QtVideoSurface() {
    for (const QPointer<QWidget>& ancestor : m_watchedAncestors) {
        if (ancestor) ancestor->removeEventFilter(this);
    }
}

bool QtVideoSurface::Ready() const {
    return !m_backBuffer.isNull() && !m_overlay.isNull();
}

SurfaceRect QtVideoSurface::ClientRect() const {
    std::lock_guard lock(m_frontMutex);
    return m_clientRect;
}

SurfaceRect QtVideoSurface::ScreenRect() const {
    std::lock_guard lock(m_frontMutex);
    return m_screenRect;
}

bool QtVideoSurface::LockBackBuffer(SurfacePixels& pixels) {
    if (m_backBuffer.isNull()) return false;
    // The back buffer is never shared, so bits() does not copy.
    pixels.data = m_backBuffer.bits();
    pixels.stride = static_cast<int32_t>(m_backBuffer.bytesPerLine());
    pixels.width = m_backBuffer.width();
    pixels.height = m_backBuffer.height();
    // A new picture: the texts of the old one no longer belong to it.
    m_textsChanged = true;
    return true;
}

void QtVideoSurface::UnlockBackBuffer() {
    // Nothing to release: the caller's lock is what keeps the painter out of the back buffer.
}

void QtVideoSurface::ClearBackBuffer() {
    if (m_backBuffer.isNull()) return;
    m_backBuffer.fill(kBlack);
    m_textsChanged = true;
}

void QtVideoSurface::DrawOutlinedText(const SurfaceText& text) {
    // A frame shows a handful of texts; a caller that never presents must not grow this forever.
    if (m_pendingCount >= kMaxTexts) return;
    if (m_pendingTexts.size() <= m_pendingCount) m_pendingTexts.resize(m_pendingCount + 1);
    m_pendingTexts[m_pendingCount++] = text;
    m_textsChanged = true;
}

void QtVideoSurface::ClearTexts() {
    m_pendingCount = 0;
    m_textsChanged = true;
}

void QtVideoSurface::Present(const SurfaceRect& destination, const SurfaceRect& source, bool rotate180) {
    PrepareOverlay();
    const QRect sourceRect = ToQRect(source).intersected(m_backBuffer.rect());
    QRect destinationRect = ToQRect(destination);
    {
        std::lock_guard lock(m_frontMutex);
        destinationRect.translate(-m_clientRect.left, -m_clientRect.top);
    }
    if (m_backBuffer.isNull() || sourceRect.isEmpty() || destinationRect.isEmpty()) {
        ShowBlack();
        return;
    }

    const size_t index = PickComposeBuffer();
    QImage& picture = m_pictures[index];
    if (picture.size() != sourceRect.size()) {
        // Only when the shown part of the frame changes size.
        picture = QImage(sourceRect.size(), QImage::Format_RGB32);
        if (picture.isNull()) {
            ShowBlack();
            return;
        }
    }
    ComposePicture(picture, sourceRect, rotate180);
    {
        std::lock_guard lock(m_frontMutex);
        m_front = index;
        m_frontValid = true;
        m_frontDestination = destinationRect;
    }
    RequestUpdate();
}

void QtVideoSurface::FillWindowBlack() {
    ShowBlack();
}

void QtVideoSurface::PrepareOverlay() {
    // A picture presented again without anything drawn on it keeps its texts, as they would be
    // if they had been drawn into the back buffer itself.
    if (m_textsChanged) {
        CopyTexts(m_pendingTexts, m_pendingCount, m_shownTexts, m_shownCount);
        m_pendingCount = 0;
        m_textsChanged = false;
    }
    bool same = m_shownCount == m_overlayCount;
    for (size_t i = 0; same && i < m_shownCount; ++i) same = SameText(m_shownTexts[i], m_overlayTexts[i]);
    if (same) return;
    CopyTexts(m_shownTexts, m_shownCount, m_overlayTexts, m_overlayCount);
    RenderOverlay();
}

void QtVideoSurface::RenderOverlay() {
    if (m_overlay.isNull()) return;
    QPainter painter(&m_overlay);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!m_overlayBounds.isEmpty()) painter.fillRect(m_overlayBounds, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_overlayBounds = QRect();

    static constexpr int kOutline[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                           {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    for (size_t i = 0; i < m_overlayCount; ++i) {
        const SurfaceText& text = m_overlayTexts[i];
        if (text.text.empty()) continue;
        QFont font(QStringLiteral("Arial"));
        font.setStyleHint(QFont::SansSerif);
        const double pixels = std::round(text.pointSizeTenths * (kTextDpi / 720.0));
        font.setPixelSize(static_cast<int>(std::clamp(pixels, 1.0, double{kBackBufferHeight})));
        font.setBold(text.bold);
        const QFontMetrics metrics(font);
        const QString string = QString::fromUtf8(text.text.data(), static_cast<qsizetype>(text.text.size()));

        QTransform transform;
        if (text.rotate180) {
            // Turned about the centre of the scaled picture: (x, y) lands on (w - x, h - y).
            transform.translate(Tame(text.rotateWidth), Tame(text.rotateHeight));
            transform.rotate(180);
        }
        painter.setTransform(transform);
        painter.setFont(font);
        // The position is the top-left of the text's cell, as the outline is drawn around it.
        const QPoint baseline(Tame(text.x), Tame(text.y) + metrics.ascent());
        painter.setPen(QColor(0, 0, 0));
        for (const auto& offset : kOutline) painter.drawText(baseline + QPoint(offset[0], offset[1]), string);
        painter.setPen(QColor(0, 0xFF, 0));
        painter.drawText(baseline, string);

        const QRect cell(0, -metrics.ascent(), metrics.horizontalAdvance(string), metrics.height());
        const QRect ink =
            cell.united(metrics.boundingRect(string)).adjusted(-3, -3, 3, 3).translated(baseline);
        m_overlayBounds |= transform.mapRect(ink);
    }
    m_overlayBounds &= m_overlay.rect();
}

size_t QtVideoSurface::PickComposeBuffer() {
    std::lock_guard lock(m_frontMutex);
    for (size_t i = 0; i < m_pictures.size(); ++i) {
        if (i != m_front && i != m_painting) return i;
    }
    return 0;  // unreachable with three buffers: at most two are taken
}

void QtVideoSurface::ComposePicture(QImage& picture, const QRect& source, bool rotate180) const {
    const int width = source.width();
    const int height = source.height();
    uchar* out = picture.bits();
    const qsizetype outStride = picture.bytesPerLine();
    const uchar* in = m_backBuffer.constBits();
    const qsizetype inStride = m_backBuffer.bytesPerLine();
    // The decoder need not set the alpha byte; Qt expects it opaque in RGB32.
    for (int y = 0; y < height; ++y) {
        const auto* from =
            reinterpret_cast<const uint32_t*>(in + (source.top() + y) * inStride) + source.left();
        auto* to = reinterpret_cast<uint32_t*>(out + (rotate180 ? height - 1 - y : y) * outStride);
        if (rotate180) {
            for (int x = 0; x < width; ++x) to[width - 1 - x] = from[x] | kOpaque;
        } else {
            for (int x = 0; x < width; ++x) to[x] = from[x] | kOpaque;
        }
    }

    const QRect texts = m_overlayBounds & source;
    if (texts.isEmpty()) return;
    const uchar* overlay = m_overlay.constBits();
    const qsizetype overlayStride = m_overlay.bytesPerLine();
    for (int y = texts.top(); y <= texts.bottom(); ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(overlay + y * overlayStride);
        const int row = y - source.top();
        auto* to = reinterpret_cast<uint32_t*>(out + (rotate180 ? height - 1 - row : row) * outStride);
        for (int x = texts.left(); x <= texts.right(); ++x) {
            const int column = x - source.left();
            uint32_t& pixel = to[rotate180 ? width - 1 - column : column];
            pixel = BlendOver(from[x], pixel);
        }
    }
}

void QtVideoSurface::ShowBlack() {
    {
        std::lock_guard lock(m_frontMutex);
        m_frontValid = false;
    }
    RequestUpdate();
}

void QtVideoSurface::RequestUpdate() {
    if (m_updateQueued.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_updateQueued.store(false);
            update();
        },
        Qt::QueuedConnection);
}

void QtVideoSurface::paintEvent(QPaintEvent*) {
    size_t index = kNoPicture;
    QRect destination;
    {
        std::lock_guard lock(m_frontMutex);
        if (m_frontValid) {
            index = m_front;
            m_painting = index;
            destination = m_frontDestination;
        }
    }
    QPainter painter(this);
    if (index == kNoPicture) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    for (const QRect& band : QRegion(rect()).subtracted(QRegion(destination))) {
        painter.fillRect(band, Qt::black);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(destination, m_pictures[index]);
    painter.end();
    std::lock_guard lock(m_frontMutex);
    m_painting = kNoPicture;
}

bool QtVideoSurface::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ParentChange:
            WatchAncestors();
            RefreshGeometry();
            break;
        case QEvent::Show:
            WatchAncestors();
            RefreshGeometry();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            RefreshGeometry();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

bool QtVideoSurface::eventFilter(QObject* watched, QEvent* event) {
    if (watched != this) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) RefreshGeometry();
        if (type == QEvent::ParentChange) {
            WatchAncestors();
            RefreshGeometry();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QtVideoSurface::WatchAncestors() {
    // Moving any ancestor (the main window above all) moves the video area on the screen without
    // a move event of its own.
    for (const QPointer<QWidget>& ancestor : m_watchedAncestors) {
        if (ancestor) ancestor->removeEventFilter(this);
    }
    m_watchedAncestors.clear();
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        m_watchedAncestors.emplace_back(ancestor);
    }
    // The native window reports moves the widgets do not see (the frame placed by the window
    // system, a move to another screen); it exists once the window is shown.
    QObject::disconnect(m_windowConnections[0]);
    QObject::disconnect(m_windowConnections[1]);
    QObject::disconnect(m_windowConnections[2]);
    if (QWindow* native = window()->windowHandle()) {
        m_windowConnections[0] = connect(native, &QWindow::xChanged, this, [this] { RefreshGeometry(); });
        m_windowConnections[1] = connect(native, &QWindow::yChanged, this, [this] { RefreshGeometry(); });
        m_windowConnections[2] =
            connect(native, &QWindow::screenChanged, this, [this] { RefreshGeometry(); });
    }
}

void QtVideoSurface::RefreshGeometry() {
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    const SurfaceRect client{topLeft.x(), topLeft.y(), topLeft.x() + width(), topLeft.y() + height()};
    SurfaceRect screenRect;
    if (const QScreen* on = screen()) {
        const QRect geometry = on->geometry();
        screenRect = {geometry.left(), geometry.top(), geometry.left() + geometry.width(),
                      geometry.top() + geometry.height()};
    }
    std::lock_guard lock(m_frontMutex);
    m_clientRect = client;
    m_screenRect = screenRect;
}

}  // namespace qrn
