#pragma once
// The video area of the main window, as the surface the video output draws into.
//
// Threads: the video output calls the VideoSurface operations under its own lock, from the
// playback thread or the GUI thread; everything they touch (back buffer, texts, overlay, the
// picture being composed) is owned by whoever holds that lock. Present hands the composed
// picture to the GUI thread by a swap under m_frontMutex, a small mutex held only for index
// swaps, and queues an update; paintEvent draws the latest picture and never takes the caller's
// lock, so it never waits for the playback thread. ClientRect and ScreenRect read a copy of the
// geometry the GUI thread refreshes on resize and move events.
//
// Texts drawn since the last Present go with the next one, drawn over the picture from an overlay
// that is redrawn only when the texts change. A picture presented again with nothing drawn,
// cleared or locked in between keeps its texts, as if they had been drawn into the back buffer.
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "playback/video/VideoSurface.h"

namespace qrn {

class QtVideoSurface : public QWidget, public VideoSurface {
    Q_OBJECT

public:
    explicit QtVideoSurface(QWidget* parent = nullptr);
    ~QtVideoSurface() override;

    bool Ready() const override;
    SurfaceRect ClientRect() const override;
    SurfaceRect ScreenRect() const override;
    bool LockBackBuffer(SurfacePixels& pixels) override;
    void UnlockBackBuffer() override;
    void ClearBackBuffer() override;
    void DrawOutlinedText(const SurfaceText& text) override;
    void ClearTexts() override;
    void Present(const SurfaceRect& destination, const SurfaceRect& source, bool rotate180) override;
    void FillWindowBlack() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // GUI thread: recomputes the cached client and screen rectangles.
    void RefreshGeometry();
    // GUI thread: follows the ancestors (the top-level window above all), whose moves move this
    // widget on the screen.
    void WatchAncestors();
    // Caller's lock: decides which texts go with the picture being presented and redraws the
    // overlay when they differ from the ones it holds.
    void PrepareOverlay();
    void RenderOverlay();
    // Caller's lock: index of a picture buffer that is neither shown nor being painted.
    size_t PickComposeBuffer();
    void ComposePicture(QImage& picture, const QRect& source, bool rotate180) const;
    void ShowBlack();
    // Any thread: at most one queued update at a time, however fast pictures come.
    void RequestUpdate();

    // Allocated once; constant afterwards (Ready reads them without a lock).
    QImage m_backBuffer;  // RGB32: B, G, R, A bytes in memory
    QImage m_overlay;     // ARGB32 premultiplied, transparent outside the texts

    // Caller's lock.
    std::vector<SurfaceText> m_pendingTexts;  // slots reused: no allocation per frame
    size_t m_pendingCount = 0;
    bool m_textsChanged = false;            // texts drawn or cleared, or the picture rewritten, since Present
    std::vector<SurfaceText> m_shownTexts;  // the texts of the last presented picture
    size_t m_shownCount = 0;
    std::vector<SurfaceText> m_overlayTexts;  // the texts m_overlay holds
    size_t m_overlayCount = 0;
    QRect m_overlayBounds;  // where m_overlay has anything but transparent pixels

    // Pictures handed to the GUI thread: the presenter writes only a buffer that is neither
    // m_front nor m_painting (chosen under m_frontMutex), the GUI thread reads only m_painting.
    static constexpr size_t kNoPicture = static_cast<size_t>(-1);
    std::array<QImage, 3> m_pictures;
    mutable std::mutex m_frontMutex;
    size_t m_front = 0;              // guarded by m_frontMutex
    bool m_frontValid = false;       // guarded by m_frontMutex
    QRect m_frontDestination;        // widget coordinates; m_frontMutex
    size_t m_painting = kNoPicture;  // guarded by m_frontMutex
    SurfaceRect m_clientRect;        // guarded by m_frontMutex
    SurfaceRect m_screenRect;        // guarded by m_frontMutex

    std::atomic<bool> m_updateQueued{false};
    std::vector<QPointer<QWidget>> m_watchedAncestors;           // GUI thread
    std::array<QMetaObject::Connection, 3> m_windowConnections;  // GUI thread
};

}  // namespace qrn
