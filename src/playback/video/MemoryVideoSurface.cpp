#include "playback/video/MemoryVideoSurface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qrn {
namespace {

// Four bytes per pixel with no row padding, the same layout kBackStride assumes.
constexpr std::size_t kBackBytes =
    static_cast<std::size_t>(VideoSurface::kBackBufferWidth) * VideoSurface::kBackBufferHeight * 4;

// Count is in pixels, not bytes, so callers pass a byte total divided by four. Black here is
// opaque (alpha 255).
void FillBlack(uint8_t* pixels, std::size_t count) {
    constexpr uint8_t kBlack[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < count; ++i) std::memcpy(pixels + i * 4, kBlack, 4);
}

}  // namespace

// Bytes B, G, R, A go into bits 0, 8, 16 and 24, so opaque black reads 0xFF000000. That differs
// from the 0 returned outside the image, which lets a test tell black from outside.
uint32_t MemoryVideoSurface::WindowImage::Pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const uint8_t* pixel = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    return static_cast<uint32_t>(pixel[0]) | static_cast<uint32_t>(pixel[1]) << 8 |
           static_cast<uint32_t>(pixel[2]) << 16 | static_cast<uint32_t>(pixel[3]) << 24;
}

// aligned_alloc may return null. The surface then reports not Ready, LockBackBuffer fails and
// Present only blackens the window.
MemoryVideoSurface::MemoryVideoSurface()
    : m_backBuffer(static_cast<uint8_t*>(std::aligned_alloc(64, kBackBytes))) {
    if (m_backBuffer != nullptr) FillBlack(m_backBuffer, kBackBytes / 4);
    // BlackWindowLocked expects m_stateLock to be held, even in the constructor.
    std::lock_guard lock(m_stateLock);
    BlackWindowLocked();
}

MemoryVideoSurface::~MemoryVideoSurface() {
    std::free(m_backBuffer);
}

void MemoryVideoSurface::SetClientRect(const SurfaceRect& client) {
    std::lock_guard lock(m_stateLock);
    m_client = client;
}

void MemoryVideoSurface::SetScreenRect(const SurfaceRect& screen) {
    std::lock_guard lock(m_stateLock);
    m_screen = screen;
}

void MemoryVideoSurface::SetReady(bool ready) {
    std::lock_guard lock(m_stateLock);
    m_ready = ready;
}

bool MemoryVideoSurface::Ready() const {
    std::lock_guard lock(m_stateLock);
    return m_ready && m_backBuffer != nullptr;
}

SurfaceRect MemoryVideoSurface::ClientRect() const {
    std::lock_guard lock(m_stateLock);
    return m_client;
}

SurfaceRect MemoryVideoSurface::ScreenRect() const {
    std::lock_guard lock(m_stateLock);
    return m_screen;
}

// On success m_backLock stays locked until UnlockBackBuffer. On failure nothing is locked, so no
// unlock may follow.
bool MemoryVideoSurface::LockBackBuffer(SurfacePixels& pixels) {
    if (m_backBuffer == nullptr) return false;
    m_backLock.lock();
    pixels.data = m_backBuffer;
    pixels.stride = kBackStride;
    pixels.width = kBackBufferWidth;
    pixels.height = kBackBufferHeight;
    return true;
}

void MemoryVideoSurface::UnlockBackBuffer() {
    m_backLock.unlock();
}

// Takes m_backLock itself, so it must not be called between LockBackBuffer and UnlockBackBuffer:
// std::mutex is not recursive.
void MemoryVideoSurface::ClearBackBuffer() {
    if (m_backBuffer == nullptr) return;
    std::lock_guard lock(m_backLock);
    FillBlack(m_backBuffer, kBackBytes / 4);
}

// Texts accumulate until ClearTexts. Present copies the current list into its record.
void MemoryVideoSurface::DrawOutlinedText(const SurfaceText& text) {
    std::lock_guard lock(m_stateLock);
    m_texts.push_back(text);
}

void MemoryVideoSurface::ClearTexts() {
    std::lock_guard lock(m_stateLock);
    m_texts.clear();
}

void MemoryVideoSurface::Present(const SurfaceRect& destination, const SurfaceRect& source, bool rotate180) {
    std::lock_guard backLock(m_backLock);
    std::lock_guard lock(m_stateLock);
    SizeWindowLocked();
    ++m_presents;
    m_lastPresent.destination = destination;
    m_lastPresent.source = source;
    m_lastPresent.rotate180 = rotate180;
    m_lastPresent.texts = m_texts;

    // 64-bit widths keep products such as u * sourceWidth from overflowing.
    const int64_t destinationWidth = destination.Width();
    const int64_t destinationHeight = destination.Height();
    const int64_t sourceWidth = source.Width();
    const int64_t sourceHeight = source.Height();
    // A degenerate rectangle still counts as a present and is still recorded, but leaves the
    // window all black.
    if (m_backBuffer == nullptr || destinationWidth <= 0 || destinationHeight <= 0 || sourceWidth <= 0 ||
        sourceHeight <= 0) {
        FillBlack(m_window.pixels.data(), m_window.pixels.size() / 4);
        return;
    }
    // Window pixels covered by the destination (screen coordinates less the client's origin).
    const int32_t firstX = std::max(0, destination.left - m_client.left);
    // For example, a client left of 100, a destination from 80 to 1000 and a window 848 wide give
    // firstX = 0 and endX = min(848, 900) = 848.
    const int32_t endX = std::min(m_window.width, destination.right - m_client.left);
    const int32_t firstY = std::max(0, destination.top - m_client.top);
    const int32_t endY = std::min(m_window.height, destination.bottom - m_client.top);
    // The covered window columns as runs that copy consecutive source columns, worked out once
    // per picture (the list keeps its largest size, so a steady window allocates nothing per
    // frame). Unscaled and unturned, a row is one run; a slight scale gives a few long runs.
    m_runs.clear();
    // At equal widths sourceX is source.left + u, so the row is one run. Turned by 180 degrees,
    // the source columns descend, so every column becomes a run of length 1. Enlarged, repeated
    // columns also break runs.
    for (int32_t x = firstX; x < endX; ++x) {
        int64_t u = x + m_client.left - destination.left;
        if (rotate180) u = destinationWidth - 1 - u;
        const int64_t sourceX = source.left + u * sourceWidth / destinationWidth;
        // A skipped column leaves a gap, which makes covered false below.
        if (sourceX < 0 || sourceX >= kBackBufferWidth) continue;
        const auto column = static_cast<int32_t>(sourceX);
        if (!m_runs.empty()) {
            ColumnRun& last = m_runs.back();
            if (last.windowX + last.length == x && last.sourceX + last.length == column) {
                ++last.length;
                continue;
            }
        }
        m_runs.push_back({x, column, 1});
    }
    // Black wherever the picture does not land: the whole window unless the runs cover the
    // destination's columns without a gap, else only around it.
    const bool covered = firstX < endX && firstY < endY && m_runs.size() > 0 &&
                         m_runs.front().windowX == firstX &&
                         m_runs.back().windowX + m_runs.back().length == endX && [this] {
                             for (std::size_t i = 1; i < m_runs.size(); ++i)
                                 if (m_runs[i].windowX != m_runs[i - 1].windowX + m_runs[i - 1].length)
                                     return false;
                             return true;
                         }();
    uint8_t* window = m_window.pixels.data();
    const auto rowAt = [&](int32_t y) { return window + static_cast<std::size_t>(y) * m_window.width * 4; };
    // Without full coverage the whole window goes black first, and the runs are drawn over it.
    if (!covered) {
        FillBlack(window, m_window.pixels.size() / 4);
    } else {
        // When covered, only the margins above, below, left and right of the destination are
        // blackened, so each pixel is written once.
        FillBlack(window, static_cast<std::size_t>(firstY) * m_window.width);
        FillBlack(rowAt(endY), static_cast<std::size_t>(m_window.height - endY) * m_window.width);
        for (int32_t y = firstY; y < endY; ++y) {
            FillBlack(rowAt(y), static_cast<std::size_t>(firstX));
            FillBlack(rowAt(y) + static_cast<std::size_t>(endX) * 4,
                      static_cast<std::size_t>(m_window.width - endX));
        }
    }
    for (int32_t y = firstY; y < endY; ++y) {
        int64_t v = y + m_client.top - destination.top;
        if (rotate180) v = destinationHeight - 1 - v;
        // Nearest row by truncation: 720 source rows into 480 window rows map v = 1 to 1 and v = 2
        // to 3.
        const int64_t sourceY = source.top + v * sourceHeight / destinationHeight;
        uint8_t* windowRow = rowAt(y);
        if (sourceY < 0 || sourceY >= kBackBufferHeight) {
            // If not covered, the row is already black from the full fill.
            if (covered)
                FillBlack(windowRow + static_cast<std::size_t>(firstX) * 4,
                          static_cast<std::size_t>(endX - firstX));
            continue;
        }
        const uint8_t* sourceRow = m_backBuffer + sourceY * kBackStride;
        for (const ColumnRun& run : m_runs)
            std::memcpy(windowRow + static_cast<std::size_t>(run.windowX) * 4,
                        sourceRow + static_cast<std::size_t>(run.sourceX) * 4,
                        static_cast<std::size_t>(run.length) * 4);
    }
}

// Touches only the window image, not the back buffer, and resizes it to the current client
// rectangle.
void MemoryVideoSurface::FillWindowBlack() {
    std::lock_guard lock(m_stateLock);
    BlackWindowLocked();
    ++m_blackFills;
}

MemoryVideoSurface::WindowImage MemoryVideoSurface::Window() const {
    std::lock_guard lock(m_stateLock);
    return m_window;
}

uint64_t MemoryVideoSurface::PresentCount() const {
    std::lock_guard lock(m_stateLock);
    return m_presents;
}

uint64_t MemoryVideoSurface::BlackFillCount() const {
    std::lock_guard lock(m_stateLock);
    return m_blackFills;
}

MemoryVideoSurface::PresentRecord MemoryVideoSurface::LastPresent() const {
    std::lock_guard lock(m_stateLock);
    return m_lastPresent;
}

void MemoryVideoSurface::SizeWindowLocked() {
    // A negative client size, where right is less than left, gives an empty image.
    const int32_t width = std::max(0, m_client.Width());
    const int32_t height = std::max(0, m_client.Height());
    m_window.width = width;
    m_window.height = height;
    // Kept at its largest size, so that a steady window allocates nothing per frame.
    m_window.pixels.resize(static_cast<std::size_t>(width) * height * 4);
}

void MemoryVideoSurface::BlackWindowLocked() {
    SizeWindowLocked();
    FillBlack(m_window.pixels.data(), m_window.pixels.size() / 4);
}

}  // namespace qrn
