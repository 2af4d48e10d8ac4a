#pragma once
// A VideoSurface without a window system, for the tests and headless playback: the back buffer
// and the window are images in memory. Present really copies the chosen part of the back buffer
// into the window image (nearest-neighbour scaling, turned by 180 degrees when asked); texts are
// recorded with their placement for inspection but not rasterised, so the window image shows
// the picture alone.
//
// Threads: the video output calls the VideoSurface operations under its own lock; the
// inspection calls below may come from any thread at any time.
#include <cstdint>
#include <mutex>
#include <vector>

#include "playback/video/VideoSurface.h"

namespace qrn {

class MemoryVideoSurface : public VideoSurface {
public:
    // The window image: width x height BGRA pixels, rows without padding.
    struct WindowImage {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> pixels;
        // B, G, R, A of a pixel; all zero outside the image.
        uint32_t Pixel(int32_t x, int32_t y) const;
    };

    struct PresentRecord {
        SurfaceRect destination;
        SurfaceRect source;
        bool rotate180 = false;
        std::vector<SurfaceText> texts;  // drawn when the picture was presented
    };

    MemoryVideoSurface();
    ~MemoryVideoSurface() override;
    MemoryVideoSurface(const MemoryVideoSurface&) = delete;
    MemoryVideoSurface& operator=(const MemoryVideoSurface&) = delete;

    // --- Set up by the owner (any thread) ---
    void SetClientRect(const SurfaceRect& client);
    void SetScreenRect(const SurfaceRect& screen);
    void SetReady(bool ready);

    // --- VideoSurface ---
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

    // --- Inspection (any thread) ---
    WindowImage Window() const;
    uint64_t PresentCount() const;
    uint64_t BlackFillCount() const;
    // The last Present's rectangles and texts; default values before the first.
    PresentRecord LastPresent() const;

private:
    // Sizes the window image to the client area (contents undefined until drawn).
    void SizeWindowLocked();
    // Sizes the window image to the client area, black.
    void BlackWindowLocked();

    // The back buffer: only the video output writes it, between Lock and Unlock; Present reads
    // it. m_backLock is held from LockBackBuffer to UnlockBackBuffer and during Present's copy.
    std::mutex m_backLock;
    uint8_t* m_backBuffer = nullptr;  // kBackBufferWidth x kBackBufferHeight BGRA, aligned for the scaler
    static constexpr int32_t kBackStride = kBackBufferWidth * 4;

    // Guards everything below.
    mutable std::mutex m_stateLock;
    bool m_ready = true;
    SurfaceRect m_client{0, 0, 848, 480};
    SurfaceRect m_screen{0, 0, 1920, 1080};
    std::vector<SurfaceText> m_texts;  // drawn since the last ClearTexts
    WindowImage m_window;
    // Present's copy plan: window columns [windowX, windowX + length) take source columns
    // [sourceX, sourceX + length).
    struct ColumnRun {
        int32_t windowX = 0;
        int32_t sourceX = 0;
        int32_t length = 0;
    };
    std::vector<ColumnRun> m_runs;
    PresentRecord m_lastPresent;
    uint64_t m_presents = 0;
    uint64_t m_blackFills = 0;
};

}  // namespace qrn
