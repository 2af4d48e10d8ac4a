/*
 * Checks the Qt video surface end to end. Each test draws into the 1280 x 720 back buffer the way
 * a decoder would, presents a source rectangle to a destination given in screen coordinates, and
 * grabs the rendered widget. The tests cover scaling, the half turn and black borders, black
 * output for unusable rectangles, outlined texts tied to the picture they were drawn on, and
 * geometry queries from other threads. They also cover presenting and locking from a playback
 * thread while the GUI thread paints. Helpers convert between QRect, whose right and bottom are
 * inclusive, and SurfaceRect, whose right and bottom are exclusive.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "ui/QtVideoSurface.h"

namespace qrn {
namespace {

using namespace std::chrono_literals;
// This is a ceiling for failing waits, not an expected duration. It also bounds how long the
// playback threads below hold the back buffer.
constexpr auto kDeadline = 20s;

// Colours are 0xRRGGBB with no alpha, matching what At returns after masking.
constexpr QRgb kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
constexpr QRgb kYellow = 0xFFFF00, kMagenta = 0xFF00FF, kGrey = 0x808080, kBlack = 0x000000;

QRect ToQRect(const SurfaceRect& rect) {
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

// QRect's left plus width is one past its right edge, giving the exclusive right and bottom of a
// SurfaceRect.
SurfaceRect ToSurfaceRect(const QRect& rect) {
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

// Writes `colour` into part of the back buffer the way a decoder would, alpha byte left 0.
void Fill(QtVideoSurface& surface, const QRect& area, QRgb colour) {
    SurfacePixels pixels;
    ASSERT_TRUE(surface.LockBackBuffer(pixels));
    // Clipping to the buffer lets callers pass the whole window or larger rectangles without
    // writing outside the locked memory.
    const QRect clipped = area & QRect(0, 0, pixels.width, pixels.height);
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        uint8_t* row = pixels.data + y * pixels.stride;
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            row[x * 4 + 0] = qBlue(colour);
            row[x * 4 + 1] = qGreen(colour);
            row[x * 4 + 2] = qRed(colour);
            row[x * 4 + 3] = 0;
        }
    }
    // Every lock is paired with an unlock before any present.
    surface.UnlockBackBuffer();
}

// Presents with the destination given in the widget's own coordinates.
void PresentLocal(QtVideoSurface& surface, const QRect& destination, const QRect& source, bool rotate180) {
    // Present takes screen coordinates, so the widget-local destination is shifted by the client
    // rectangle's top-left. The source stays in back buffer coordinates.
    const SurfaceRect client = surface.ClientRect();
    surface.Present(ToSurfaceRect(destination.translated(client.left, client.top)), ToSurfaceRect(source),
                    rotate180);
}

QImage Grab(QtVideoSurface& surface) {
    // Pending events are handled first, so the last present has reached the widget before the
    // grab. RGB32 gives a fixed format to read pixels from.
    QApplication::processEvents();
    return surface.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb At(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

// The thresholds tolerate smoothed glyph edges, where text colours blend into the grey background.
bool IsGreen(QRgb c) {
    return qGreen(c) > 200 && qRed(c) < 80 && qBlue(c) < 80;
}
bool IsBlack(QRgb c) {
    return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40;
}

// The area is clipped to the image, so areas near an edge never read outside it.
int Count(const QImage& image, const QRect& area, bool (*test)(QRgb)) {
    int count = 0;
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) count += test(At(image, x, y)) ? 1 : 0;
    }
    return count;
}

// Unlike test::WaitUntil, this one pumps Qt events between checks, for up to 10 ms each, and
// returns false at the deadline without a final check.
template <typename Condition>
bool WaitUntil(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class QtVideoSurfaceTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 300;

    void SetUp() override {
        m_surface.resize(kWidth, kHeight);
        m_surface.move(30, 20);  // off the screen's origin, so screen and widget coordinates differ
        m_surface.show();
        // A surface that is not ready after show stops the test before any drawing.
        ASSERT_TRUE(m_surface.Ready());
        QApplication::processEvents();
    }

    QtVideoSurface m_surface;
};

TEST_F(QtVideoSurfaceTest, ShowsTheSourceAtTheDestinationTurnedWhenAskedAndBlackOutside) {
    SurfacePixels pixels;
    ASSERT_TRUE(m_surface.LockBackBuffer(pixels));
    // The back buffer has a fixed size, independent of the 400 x 300 widget. Its stride may exceed
    // width times 4, which is why Fill addresses rows by stride.
    EXPECT_EQ(pixels.width, 1280);
    EXPECT_EQ(pixels.height, 720);
    EXPECT_GE(pixels.stride, 1280 * 4);
    m_surface.UnlockBackBuffer();

    // Quadrants of a 320 x 240 source at (100, 50), a yellow corner pixel, magenta around it.
    const QRect source(100, 50, 320, 240);
    // Magenta covers everything outside the source, so any pixel sampled beyond the source shows
    // up in the magenta count below.
    Fill(m_surface, QRect(0, 0, 1280, 720), kMagenta);
    Fill(m_surface, QRect(100, 50, 160, 120), kRed);
    Fill(m_surface, QRect(260, 50, 160, 120), kGreen);
    Fill(m_surface, QRect(100, 170, 160, 120), kBlue);
    Fill(m_surface, QRect(260, 170, 160, 120), kWhite);
    // The yellow pixel marks the source's first pixel for the orientation check in the same-size
    // cases.
    Fill(m_surface, QRect(100, 50, 1, 1), kYellow);

    struct Case {
        QRect destination;
        bool rotate180;
    };
    // In the last case, x runs from -40 to 440 and y from 20 to 380. The destination overhangs the
    // 400 x 300 window by 40 on each side and by 80 at the bottom.
    const Case cases[] = {
        {QRect(40, 30, 320, 240), false},   // same size
        {QRect(40, 30, 320, 240), true},    // same size, turned
        {QRect(120, 90, 160, 120), false},  // shrunk
        {QRect(-40, 20, 480, 360), true},   // enlarged past the window's edges, turned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "destination " << c.destination.x() << "," << c.destination.y()
                                        << " " << c.destination.width() << "x" << c.destination.height()
                                        << (c.rotate180 ? " turned" : ""));
        PresentLocal(m_surface, c.destination, source, c.rotate180);
        const QImage shown = Grab(m_surface);
        ASSERT_EQ(shown.size(), QSize(kWidth, kHeight));

        const QRect d = c.destination;
        // The quarter points land in the middle of each quadrant. For destination (40, 30, 320,
        // 240) they give left 120, right 280, top 90 and bottom 210.
        const int left = d.left() + d.width() / 4, right = d.left() + d.width() * 3 / 4;
        const int top = d.top() + d.height() / 4, bottom = d.top() + d.height() * 3 / 4;
        // A half turn swaps diagonally opposite quadrants: red goes from top left to bottom right,
        // and green from top right to bottom left.
        const QRgb topLeft = c.rotate180 ? kWhite : kRed, topRight = c.rotate180 ? kBlue : kGreen;
        const QRgb bottomLeft = c.rotate180 ? kGreen : kBlue, bottomRight = c.rotate180 ? kRed : kWhite;
        EXPECT_EQ(At(shown, left, top), topLeft);
        EXPECT_EQ(At(shown, right, top), topRight);
        EXPECT_EQ(At(shown, left, bottom), bottomLeft);
        EXPECT_EQ(At(shown, right, bottom), bottomRight);

        const QRect window = shown.rect();
        for (const QPoint outside :
             {QPoint(d.left() - 2, d.center().y()), QPoint(d.right() + 2, d.center().y()),
              QPoint(d.center().x(), d.top() - 2), QPoint(d.center().x(), d.bottom() + 2)}) {
            // Points two pixels beyond an edge must be black, but in the enlarged case some fall
            // outside the window and are skipped.
            if (window.contains(outside)) {
                EXPECT_EQ(At(shown, outside.x(), outside.y()), kBlack);
            }
        }
        // Only without scaling does each source pixel map to exactly one destination pixel, so the
        // corner check is limited to the same-size cases.
        if (d.size() == source.size()) {
            // The source's first pixel: the destination's first pixel, or its last when turned.
            const QPoint corner = c.rotate180 ? d.bottomRight() : d.topLeft();
            EXPECT_EQ(At(shown, corner.x(), corner.y()), kYellow);
        }
        // The thresholds catch magenta blended by filtering as well as pure magenta, so any
        // sampling beyond the source's bounds fails.
        int magenta = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb p = At(shown, x, y);
                magenta += (qRed(p) > 128 && qBlue(p) > 128 && qGreen(p) < 64) ? 1 : 0;
            }
        }
        EXPECT_EQ(magenta, 0) << "pixels from outside the source rectangle are shown";
    }
}

TEST_F(QtVideoSurfaceTest, BlackWindowForFillAndForUnusableRectangles) {
    const QRect whole(0, 0, kWidth, kHeight);
    const SurfaceRect source{0, 0, 320, 240};
    // The cases at the int32 limits expect black too, so the surface's position and size
    // arithmetic must handle them without showing a picture.
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* name;
        bool fillBlack;
        SurfaceRect destination;  // screen coordinates
        SurfaceRect source;
    };
    const SurfaceRect client = m_surface.ClientRect();
    const SurfaceRect window{client.left, client.top, client.left + kWidth, client.top + kHeight};
    const Case cases[] = {
        {"fill window black", true, window, source},
        {"empty destination",
         false,
         {client.left + 10, client.top + 10, client.left + 10, client.top + 110},
         source},
        {"inverted destination",
         false,
         {client.left + 300, client.top + 10, client.left + 100, client.top + 200},
         source},
        {"destination beyond any screen", false, {kMax - 100, kMax - 100, kMax, kMax}, source},
        {"source outside the back buffer", false, window, {1280, 0, 1380, 100}},
        {"inverted source", false, window, {320, 240, 0, 0}},
        {"source spanning every coordinate", false, window, {kMin, kMin, kMin + 10, kMax}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a white picture on screen, so an all-black result shows the case
        // replaced the old frame instead of leaving it.
        Fill(m_surface, QRect(0, 0, 1280, 720), kWhite);
        PresentLocal(m_surface, whole, ToQRect(source), false);
        ASSERT_EQ(At(Grab(m_surface), kWidth / 2, kHeight / 2), kWhite);

        if (c.fillBlack) {
            m_surface.FillWindowBlack();
        } else {
            m_surface.Present(c.destination, c.source, false);
        }
        const QImage shown = Grab(m_surface);
        // Every one of the 400 x 300 pixels must be black, with no remnant of the previous frame.
        EXPECT_EQ(Count(shown, shown.rect(), IsBlack), kWidth * kHeight);
    }
}

TEST_F(QtVideoSurfaceTest, TextsGoWithThePictureTheyWereDrawnOn) {
    const QRect whole(0, 0, kWidth, kHeight);
    // These areas surround a text drawn at (20, 20) and at (150, 200) respectively.
    const QRect nearFirst(10, 10, 230, 60);
    const QRect nearSecond(140, 190, 230, 60);
    auto text = [](int x, int y) {
        SurfaceText t;
        t.text = "file save ok";
        t.x = x;
        t.y = y;
        // 196 tenths is 19.6 points.
        t.pointSizeTenths = 196;
        return t;
    };
    // Grey 0x80 in every channel is neither green (green must exceed 200) nor black (every channel
    // must be below 40), so only the text counts.
    auto newPicture = [&] { Fill(m_surface, QRect(0, 0, 1280, 720), kGrey); };

    // Green letters with black edges near the position, nothing anywhere else.
    newPicture();
    m_surface.DrawOutlinedText(text(20, 20));
    PresentLocal(m_surface, whole, whole, false);
    QImage shown = Grab(m_surface);
    const int green = Count(shown, nearFirst, IsGreen);
    EXPECT_GT(green, 50);
    EXPECT_GT(Count(shown, nearFirst, IsBlack), 50);
    // Equal whole-window and near-area counts mean no green or black pixels were drawn anywhere
    // else.
    EXPECT_EQ(Count(shown, whole, IsGreen), green);
    EXPECT_EQ(Count(shown, whole, IsBlack), Count(shown, nearFirst, IsBlack));

    // Presented again unchanged: the same texts.
    PresentLocal(m_surface, whole, whole, false);
    // No new fill was made, so presenting again must keep the text drawn on this picture.
    EXPECT_EQ(Count(Grab(m_surface), nearFirst, IsGreen), green);

    // The next picture with its text somewhere else: only there.
    newPicture();
    m_surface.DrawOutlinedText(text(150, 200));
    PresentLocal(m_surface, whole, whole, false);
    shown = Grab(m_surface);
    // The first text is gone after a new fill, even though ClearTexts was never called.
    EXPECT_EQ(Count(shown, nearFirst, IsGreen), 0);
    EXPECT_GT(Count(shown, nearSecond, IsGreen), 50);

    // A picture without texts, and texts cleared before the present: none shown.
    newPicture();
    PresentLocal(m_surface, whole, whole, false);
    EXPECT_EQ(Count(Grab(m_surface), whole, IsGreen), 0);
    newPicture();
    m_surface.DrawOutlinedText(text(20, 20));
    // ClearTexts between drawing and presenting removes the text from the present that follows.
    m_surface.ClearTexts();
    PresentLocal(m_surface, whole, whole, false);
    EXPECT_EQ(Count(Grab(m_surface), whole, IsGreen), 0);

    // Bold is heavier than regular.
    newPicture();
    SurfaceText bold = text(20, 20);
    bold.bold = true;
    m_surface.DrawOutlinedText(bold);
    PresentLocal(m_surface, whole, whole, false);
    // Bold strokes cover more pixels, so the count must exceed the regular text's count measured
    // earlier.
    EXPECT_GT(Count(Grab(m_surface), nearFirst, IsGreen), green);
}

// The green pixels of `image` inside `area`, as a mask; `turned` reads it rotated by 180 degrees.
std::vector<bool> GreenMask(const QImage& image, const QRect& area, bool turned) {
    // The mask is built row by row. When turned, reading starts at the bottom-right corner, so a
    // turned image lines up with an upright one index by index.
    std::vector<bool> mask;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const int px = turned ? area.right() - x : area.left() + x;
            const int py = turned ? area.bottom() - y : area.top() + y;
            mask.push_back(IsGreen(At(image, px, py)));
        }
    }
    return mask;
}

// Smallest count of differing pixels between the two masks of `area` shifted by up to 2 pixels.
int BestMismatch(const QImage& a, const QImage& b, const QRect& area) {
    const std::vector<bool> first = GreenMask(a, area, false);
    // The search starts from the worst possible count, every pixel of the area differing.
    int best = area.width() * area.height();
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            // Shifts of up to two pixels each way absorb small placement differences between the
            // upright and turned renderings.
            const std::vector<bool> second = GreenMask(b, area.translated(dx, dy), false);
            int mismatch = 0;
            for (size_t i = 0; i < first.size(); ++i) mismatch += first[i] != second[i] ? 1 : 0;
            best = std::min(best, mismatch);
        }
    }
    return best;
}

TEST_F(QtVideoSurfaceTest, TurnedTextReadsNormallyInATurnedPicture) {
    const QRect whole(0, 0, kWidth, kHeight);
    const QRect area(30, 50, 230, 60);
    SurfaceText text;
    text.text = "file save ok";
    text.x = 40;
    text.y = 60;
    text.pointSizeTenths = 196;

    Fill(m_surface, QRect(0, 0, 1280, 720), kGrey);
    m_surface.DrawOutlinedText(text);
    PresentLocal(m_surface, whole, whole, false);
    const QImage upright = Grab(m_surface);

    Fill(m_surface, QRect(0, 0, 1280, 720), kGrey);
    text.rotate180 = true;
    // The text is turned within the 400 x 300 frame and the picture is then presented turned, so
    // the two half turns should cancel and show the text upright where it was.
    text.rotateWidth = kWidth;
    text.rotateHeight = kHeight;
    m_surface.DrawOutlinedText(text);
    PresentLocal(m_surface, whole, whole, true);
    const QImage turnedTwice = Grab(m_surface);

    const int green = Count(upright, area, IsGreen);
    ASSERT_GT(green, 50);
    EXPECT_EQ(Count(upright, whole, IsGreen), green);
    // Glyph edges are smoothed differently when turned: most, not all, pixels agree.
    EXPECT_LT(BestMismatch(upright, turnedTwice, area), green / 4);
    // The text is no palindrome under a half turn, so an upside-down result would not pass.
    const std::vector<bool> straight = GreenMask(upright, area, false);
    const std::vector<bool> flipped = GreenMask(upright, area, true);
    int mismatch = 0;
    for (size_t i = 0; i < straight.size(); ++i) mismatch += straight[i] != flipped[i] ? 1 : 0;
    // More differing pixels than the text has green pixels means its shape clearly changes under a
    // half turn.
    EXPECT_GT(mismatch, green);
}

TEST(QtVideoSurfaceGeometryTest, ClientAndScreenRectanglesFollowTheWindowFromAnyThread) {
    QWidget window;
    window.resize(600, 400);
    window.move(50, 40);
    // The window is the Qt parent, which deletes the surface when the window goes away.
    auto* surface = new QtVideoSurface(&window);
    surface->setGeometry(10, 20, 320, 240);
    window.show();

    auto expected = [&] {
        const QPoint topLeft = surface->mapToGlobal(QPoint(0, 0));
        return SurfaceRect{topLeft.x(), topLeft.y(), topLeft.x() + 320, topLeft.y() + 240};
    };
    // The client rectangle is in global coordinates: the widget's top-left mapped to the screen,
    // plus its 320 x 240 size.
    ASSERT_TRUE(WaitUntil([&] { return surface->ClientRect() == expected(); }));

    const QRect before = ToQRect(surface->ClientRect());
    window.move(150, 90);
    // The move reaches the widget through events, so the test waits for the top-left to change.
    // Moving the window by (100, 50) must shift the client rectangle by exactly that.
    ASSERT_TRUE(WaitUntil([&] { return ToQRect(surface->ClientRect()).topLeft() != before.topLeft(); }));
    EXPECT_EQ(surface->ClientRect(), expected());
    EXPECT_EQ(ToQRect(surface->ClientRect()).topLeft() - before.topLeft(), QPoint(100, 50));

    surface->setGeometry(0, 0, 200, 100);
    ASSERT_TRUE(WaitUntil([&] { return surface->ClientRect().Width() == 200; }));
    EXPECT_EQ(ToQRect(surface->ClientRect()), QRect(surface->mapToGlobal(QPoint(0, 0)), QSize(200, 100)));

    const QRect screen = surface->screen()->geometry();
    // Asked from a worker thread, ScreenRect must still match the screen geometry read here on the
    // GUI thread.
    auto fromWorker = std::async(std::launch::async, [&] { return surface->ScreenRect(); });
    EXPECT_EQ(ToQRect(fromWorker.get()), screen);
}

// The video output's lock, as the contract wants every surface call made under it.
struct CallerLock {
    std::mutex mutex;
};

TEST_F(QtVideoSurfaceTest, PresentsFromAnotherThreadWhileTheWindowPaints) {
    const QRect whole(0, 0, kWidth, kHeight);
    CallerLock caller;
    constexpr int kFrames = 200;
    std::atomic<bool> done{false};
    // Each frame gets a distinct colour, so the final centre pixel identifies the last frame
    // presented. Frame 199 gives red 0xC7, green 0x71 and blue 0x38.
    auto colourOf = [](int frame) {
        return qRgb(frame % 256, (frame * 7) % 256, 255 - frame % 256) & 0xFFFFFF;
    };

    std::thread playback([&] {
        for (int frame = 0; frame < kFrames; ++frame) {
            // The fill, the text and the present of each frame all happen under the caller lock.
            std::lock_guard lock(caller.mutex);
            Fill(m_surface, whole, colourOf(frame));
            if (frame % 10 == 0) {
                SurfaceText text;
                text.text = "X" + std::to_string(frame % 4 + 2);
                text.x = 300;
                text.y = 16;
                m_surface.DrawOutlinedText(text);
            }
            // Odd frames are presented turned; a uniform fill shows the same centre colour either
            // way.
            PresentLocal(m_surface, whole, whole, frame % 2 == 1);
        }
        done = true;
    });
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    // The GUI thread repaints continuously while frames arrive, so painting overlaps presenting.
    while (!done && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        m_surface.repaint();
    }
    playback.join();
    ASSERT_TRUE(done);
    // The last frame, 199, is odd and therefore turned, but a single-colour picture looks the
    // same.
    EXPECT_EQ(At(Grab(m_surface), kWidth / 2, kHeight / 2), colourOf(kFrames - 1));
}

TEST_F(QtVideoSurfaceTest, PaintDoesNotWaitWhileTheBackBufferIsLocked) {
    const QRect whole(0, 0, kWidth, kHeight);
    Fill(m_surface, whole, kBlue);
    PresentLocal(m_surface, whole, whole, false);

    CallerLock caller;
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool release = false;
    std::atomic<bool> stillHolding{false};
    std::thread playback([&] {
        std::lock_guard callerLock(caller.mutex);
        SurfacePixels pixels;
        // If the lock fails, the thread returns without setting holding, and the wait below fails
        // the test at the deadline.
        if (!m_surface.LockBackBuffer(pixels)) return;
        stillHolding = true;
        std::unique_lock lock(mutex);
        holding = true;
        changed.notify_all();
        // The back buffer stays locked until the GUI thread has painted and grabbed, or until the
        // deadline passes.
        changed.wait_for(lock, kDeadline, [&] { return release; });
        stillHolding = false;
        m_surface.UnlockBackBuffer();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kDeadline, [&] { return holding; }));
    }
    // repaint paints synchronously on this thread. If painting waited for the back buffer, it
    // would block until the deadline freed it, and stillHolding would then read false.
    m_surface.repaint();
    const QImage shown = m_surface.grab().toImage();
    const bool paintedWhileHeld = stillHolding;
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    playback.join();
    EXPECT_TRUE(paintedWhileHeld);
    // While the buffer is held, the blue picture presented before the lock is what must be shown.
    EXPECT_EQ(shown.pixel(kWidth / 2, kHeight / 2) & 0xFFFFFF, kBlue);
}

}  // namespace
}  // namespace qrn
