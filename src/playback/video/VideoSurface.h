#pragma once
// Where the video output draws: a back buffer of at least 1280 x 720 BGRA pixels the playback
// thread decodes and scales into, outlined text drawn onto it, and a scaled copy to the window.
// Only standard headers here: the Qt widget implements it in the user interface, an in-memory
// surface serves the tests and headless playback.
//
// Threads: the video output calls every operation under its own lock, from the playback thread
// (Render) or the user interface thread (Repaint). An implementation must never block on the
// thread that paints the window: Present hands over a finished picture and returns.
#include <cstdint>
#include <string>

namespace qrn {

struct SurfaceRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;   // exclusive
    int32_t bottom = 0;  // exclusive
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const SurfaceRect&) const = default;
};

// Pixels of the back buffer while it is locked: 32-bit B, G, R, A in memory order.
struct SurfacePixels {
    uint8_t* data = nullptr;
    int32_t stride = 0;  // bytes per row
    int32_t width = 0;
    int32_t height = 0;
};

struct SurfaceText {
    std::string text;
    int32_t x = 0;  // top-left of the text in back-buffer pixels
    int32_t y = 0;
    int32_t pointSizeTenths = 168;  // 168 = 16.8 points
    bool bold = false;
    // Drawn turned by 180 degrees about the scaled picture's centre, so that it reads normally
    // after a rotated Present.
    bool rotate180 = false;
    int32_t rotateWidth = 0;  // the scaled picture the rotation turns about
    int32_t rotateHeight = 0;
};

class VideoSurface {
public:
    static constexpr int32_t kBackBufferWidth = 1280;
    static constexpr int32_t kBackBufferHeight = 720;

    virtual ~VideoSurface() = default;

    // False when the surface cannot be used (no window yet, out of memory).
    virtual bool Ready() const = 0;
    // The window's drawing area, with its top-left corner in screen coordinates.
    virtual SurfaceRect ClientRect() const = 0;
    // The size of the screen the window is on.
    virtual SurfaceRect ScreenRect() const = 0;

    // Access to the back buffer until UnlockBackBuffer. False when there is none.
    virtual bool LockBackBuffer(SurfacePixels& pixels) = 0;
    virtual void UnlockBackBuffer() = 0;
    // Fills the whole back buffer black.
    virtual void ClearBackBuffer() = 0;

    // Green text with a one-pixel black outline, on a transparent background.
    virtual void DrawOutlinedText(const SurfaceText& text) = 0;
    // Forgets the texts drawn since the last Present (each shown frame draws its own).
    virtual void ClearTexts() = 0;

    // Shows the `source` part of the back buffer (with the texts) scaled into `destination`
    // (screen coordinates, clipped to the window), turned by 180 degrees when asked. The window
    // outside `destination` is black.
    virtual void Present(const SurfaceRect& destination, const SurfaceRect& source, bool rotate180) = 0;
    // Makes the whole window black (the screen-mode changes of full-screen playback).
    virtual void FillWindowBlack() = 0;
};

}  // namespace qrn
