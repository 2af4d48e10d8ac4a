// The in-memory surface's copy to the window: the chosen part of the back buffer scaled into the
// destination, turned when asked, black around it; and the texts it keeps for inspection.
#include <gtest/gtest.h>

#include "playback/video/MemoryVideoSurface.h"

namespace qrn {
namespace {

// Back-buffer pixel (x, y) holds x in blue and green (low, high byte) and y in red.
uint32_t Marked(int32_t x, int32_t y) {
    return static_cast<uint32_t>(x & 0xFF) | static_cast<uint32_t>((x >> 8) & 0xFF) << 8 |
           static_cast<uint32_t>(y & 0xFF) << 16 | 0xFFu << 24;
}

void MarkBackBuffer(MemoryVideoSurface& surface) {
    SurfacePixels pixels;
    ASSERT_TRUE(surface.LockBackBuffer(pixels));
    for (int32_t y = 0; y < pixels.height; ++y)
        for (int32_t x = 0; x < pixels.width; ++x) {
            uint8_t* pixel = pixels.data + y * pixels.stride + x * 4;
            const uint32_t value = Marked(x, y);
            for (int i = 0; i < 4; ++i) pixel[i] = static_cast<uint8_t>(value >> (8 * i));
        }
    surface.UnlockBackBuffer();
}

constexpr uint32_t kBlack = 0xFF000000u;

TEST(MemoryVideoSurfaceTest, PresentScalesTheSourceIntoTheDestinationAndTurnsIt) {
    MemoryVideoSurface surface;
    surface.SetClientRect({1000, 500, 1200, 650});  // 200 x 150, in screen coordinates
    MarkBackBuffer(surface);
    const SurfaceRect source{100, 50, 140, 80};           // 40 x 30
    const SurfaceRect destination{1010, 520, 1090, 580};  // 80 x 60 at (10, 20) in the window

    for (const bool rotate : {false, true}) {
        SCOPED_TRACE(rotate ? "rotated" : "upright");
        surface.Present(destination, source, rotate);
        const auto window = surface.Window();
        ASSERT_EQ(window.width, 200);
        ASSERT_EQ(window.height, 150);
        // Corners of the destination show the source's corners (swapped when turned); every
        // source pixel covers 2 x 2 window pixels.
        EXPECT_EQ(window.Pixel(10, 20), rotate ? Marked(139, 79) : Marked(100, 50));
        EXPECT_EQ(window.Pixel(89, 79), rotate ? Marked(100, 50) : Marked(139, 79));
        EXPECT_EQ(window.Pixel(31, 41), rotate ? Marked(129, 69) : Marked(110, 60));
        // Black around the destination.
        for (const auto& [x, y] : {std::pair{9, 20}, {90, 20}, {10, 19}, {10, 80}, {199, 149}})
            EXPECT_EQ(window.Pixel(x, y), kBlack) << x << "," << y;
    }
    EXPECT_EQ(surface.PresentCount(), 2u);
}

TEST(MemoryVideoSurfaceTest, DestinationIsClippedToTheWindowAndBlackFillClears) {
    MemoryVideoSurface surface;
    surface.SetClientRect({2, 2, 102, 52});
    MarkBackBuffer(surface);
    // Larger than the window on every side: a full-screen copy seen through the client area.
    surface.Present({0, 0, 104, 54}, {0, 0, 104, 54}, false);
    auto window = surface.Window();
    EXPECT_EQ(window.Pixel(0, 0), Marked(2, 2));
    EXPECT_EQ(window.Pixel(99, 49), Marked(101, 51));

    surface.FillWindowBlack();
    window = surface.Window();
    EXPECT_EQ(window.Pixel(0, 0), kBlack);
    EXPECT_EQ(window.Pixel(50, 25), kBlack);
    EXPECT_EQ(surface.BlackFillCount(), 1u);
}

TEST(MemoryVideoSurfaceTest, KeepsTheTextsOfEachPresent) {
    MemoryVideoSurface surface;
    SurfaceText text;
    text.text = "X2";
    text.x = 580;
    text.y = 16;
    text.bold = true;
    surface.DrawOutlinedText(text);
    surface.Present({0, 0, 848, 480}, {0, 0, 640, 480}, false);
    auto last = surface.LastPresent();
    ASSERT_EQ(last.texts.size(), 1u);
    EXPECT_EQ(last.texts[0].text, "X2");
    EXPECT_EQ(last.texts[0].x, 580);
    EXPECT_TRUE(last.texts[0].bold);

    surface.ClearTexts();
    surface.Present({0, 0, 848, 480}, {0, 0, 640, 480}, true);
    last = surface.LastPresent();
    EXPECT_TRUE(last.texts.empty());
    EXPECT_TRUE(last.rotate180);
}

}  // namespace
}  // namespace qrn
