// The video output over the in-memory surface: real decodes of the simulator's frames checked by
// their pixels, rotation and camera halves, full screen, frames that do not decode, the position
// and GPS notifications, the snapshot and its banner, the speed mark, and Repaint.
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FramePainter.h"
#include "MjpegFrameMaker.h"
#include "base/QueueNotifySink.h"
#include "base/Trace.h"
#include "container/sidedata/GpsValEntry.h"
#include "playback/video/CVideoCtx.h"
#include "playback/video/MemoryVideoSurface.h"

namespace qrn {
namespace {

using namespace std::chrono_literals;

// Stands in for the player: the settings it hands out are the ones the tests change and read,
// notifications go into a queue the tests drain, and each snapshot request records the frame index
// and asks onSnapshot, failing the save when none is set.
class TestHost : public VideoOutputHost {
public:
    ControlSettings& Settings() override { return settings; }
    // The second field of every notification is 0 here.
    void Post(uint32_t number, int64_t value, std::any payload) override {
        sink.Post(Notification{number, 0, value, std::move(payload)});
    }
    bool OnSnapShoting(const FrameDescriptor& frame, std::string& savedName) override {
        snapshotFrames.push_back(frame.frameIndex);
        return onSnapshot ? onSnapshot(frame, savedName) : false;
    }

    ControlSettings settings;
    QueueNotifySink sink;
    std::function<bool(const FrameDescriptor&, std::string&)> onSnapshot;
    std::vector<uint32_t> snapshotFrames;  // written by the rendering thread only
};

// Frames come from the simulator's MJPEG maker with 0 as its first argument, which the colour
// checks rely on; EXPECT rather than ASSERT lets a failure still return the frame, possibly empty.
std::vector<uint8_t> MakeFrame(int width, int height, int channels, uint32_t number) {
    recsim::MjpegFrameMaker maker;
    std::string error;
    EXPECT_TRUE(maker.Open(width, height, channels, &error)) << error;
    std::vector<uint8_t> frame = maker.Make(0, number);
    EXPECT_FALSE(frame.empty());
    return frame;
}

// The index sets both frameIndex and the timestamp, 33333333 ns per frame, while the start time is
// the same for every frame.
FrameDescriptor Describe(const std::vector<uint8_t>& payload, uint32_t index) {
    return FrameDescriptor::Video(payload.data(), static_cast<uint32_t>(payload.size()), 1, 1700000000,
                                  int64_t{index} * 33333333, index);
}

// The part of the window image inside `shown` (window coordinates), resampled to a picture of
// width x height luma values.
std::vector<uint8_t> LumaOf(const MemoryVideoSurface::WindowImage& window, const SurfaceRect& shown,
                            int width, int height, bool unrotate) {
    std::vector<uint8_t> luma(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Nearest-neighbour sampling: with a 646-pixel-wide area and a 640-pixel picture, x =
            // 560 reads column 560 * 646 / 640 = 565.
            int u = x * shown.Width() / width;
            int v = y * shown.Height() / height;
            // Mirroring both axes undoes a 180-degree turn so the painted number reads upright.
            if (unrotate) {
                u = shown.Width() - 1 - u;
                v = shown.Height() - 1 - v;
            }
            const uint32_t pixel = window.Pixel(shown.left + u, shown.top + v);
            // Pixels hold blue in the low byte, then green, then red; these are the BT.601 luma
            // weights, and + 0.5 rounds to nearest.
            const double value =
                0.114 * (pixel & 0xFF) + 0.587 * ((pixel >> 8) & 0xFF) + 0.299 * ((pixel >> 16) & 0xFF);
            luma[static_cast<std::size_t>(y) * width + x] = static_cast<uint8_t>(value + 0.5);
        }
    return luma;
}

int64_t FrameNumberShown(const MemoryVideoSurface& surface, int width, int height, bool unrotate = false) {
    const auto window = surface.Window();
    const auto present = surface.LastPresent();
    const SurfaceRect client = surface.ClientRect();
    // LastPresent's destination is in screen coordinates; subtracting the client origin gives
    // window-image coordinates.
    const SurfaceRect shown{present.destination.left - client.left, present.destination.top - client.top,
                            present.destination.right - client.left, present.destination.bottom - client.top};
    const std::vector<uint8_t> luma = LumaOf(window, shown, width, height, unrotate);
    // The rotation test expects -1 here when the picture is read the wrong way up.
    return recsim::FramePainter::ReadFrameNumber({luma.data(), width, width, height}, 0);
}

// B, G, R of a window pixel within `tolerance` of the expected values.
void ExpectColour(uint32_t pixel, int blue, int green, int red, int tolerance) {
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), blue, tolerance);
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), green, tolerance);
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), red, tolerance);
}

class CVideoCtxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts with a 640x480 window and a prepared context; tests needing another
        // size set it before rendering.
        m_surface.SetClientRect({0, 0, 640, 480});
        ASSERT_TRUE(m_video.Prepare());
    }

    std::vector<Notification> TakeAll() {
        std::vector<Notification> taken;
        while (auto notification = m_host.sink.Take(0ms)) taken.push_back(std::move(*notification));
        return taken;
    }

    TestHost m_host;
    MemoryVideoSurface m_surface;
    // Declared after the host and surface so both exist before CVideoCtx is built from them.
    CVideoCtx m_video{m_host, m_surface};
};

TEST_F(CVideoCtxTest, ShowsTheDecodedFrameWithItsColours) {
    const auto frame = MakeFrame(640, 480, 1, 4321);
    // One good frame gives one present, a 640x480 scaled size and the matching layout code.
    ASSERT_EQ(m_video.Render(Describe(frame, 7)), CVideoCtx::kShown);
    EXPECT_EQ(m_surface.PresentCount(), 1u);
    EXPECT_EQ(m_video.LastLayoutCode(), kLayout640x480);
    EXPECT_EQ(m_host.settings.scaledWidth.load(), 640);
    EXPECT_EQ(m_host.settings.scaledHeight.load(), 480);
    EXPECT_EQ(m_host.settings.videoWidth.load(), 854);
    EXPECT_EQ(m_host.settings.videoHeight.load(), 480);
    EXPECT_EQ(FrameNumberShown(m_surface, 640, 480), 4321);
    // A background block of the first camera of recording 0: luma 120, Cb 188, Cr 128, full range.
    ExpectColour(m_surface.Window().Pixel(524, 208), 226, 99, 120, 8);
    EXPECT_TRUE(m_surface.LastPresent().texts.empty());
}

TEST_F(CVideoCtxTest, RotationTurnsThePictureAndFlagsTheTexts) {
    const auto frame = MakeFrame(640, 480, 1, 2468);
    // Code 5 draws the speed mark X5 near the top right; code 1 draws none.
    m_host.settings.speedDisplayCode = 5;
    for (const bool rotate : {false, true}) {
        SCOPED_TRACE(rotate ? "rotated" : "upright");
        m_host.settings.rotate180 = rotate;
        ASSERT_EQ(m_video.Render(Describe(frame, 0)), CVideoCtx::kShown);
        // Read both ways: only the orientation matching rotate180 yields the number.
        EXPECT_EQ(FrameNumberShown(m_surface, 640, 480, rotate), 2468);
        EXPECT_EQ(FrameNumberShown(m_surface, 640, 480, !rotate), -1);
        const auto present = m_surface.LastPresent();
        EXPECT_EQ(present.rotate180, rotate);
        ASSERT_EQ(present.texts.size(), 1u);
        const SurfaceText& speed = present.texts[0];
        EXPECT_EQ(speed.text, "X5");
        EXPECT_EQ(speed.x, 580);
        EXPECT_EQ(speed.y, 16);
        EXPECT_TRUE(speed.bold);
        EXPECT_EQ(speed.pointSizeTenths, 168);
        EXPECT_EQ(speed.rotate180, rotate);
        // Texts carry the sums of the source edges, the extents a 180-degree turn mirrors them
        // across.
        EXPECT_EQ(speed.rotateWidth, present.source.left + present.source.right);
        EXPECT_EQ(speed.rotateHeight, present.source.top + present.source.bottom);
    }
    m_host.settings.speedDisplayCode = 1;
    ASSERT_EQ(m_video.Render(Describe(frame, 1)), CVideoCtx::kShown);
    EXPECT_TRUE(m_surface.LastPresent().texts.empty());
}

TEST_F(CVideoCtxTest, DualRecordingShowsTheChosenCameraPillarboxed) {
    // Two cameras side by side in a 1280x480 frame; channelView picks which 640x480 half is shown.
    m_surface.SetClientRect({0, 0, 1280, 480});
    const auto frame = MakeFrame(1280, 480, 2, 5);
    struct Case {
        int32_t view;
        bool firstCamera;
    };
    for (const Case c : {Case{kViewLeftHalf, true}, Case{kViewRightHalf, false}}) {
        SCOPED_TRACE(c.view);
        m_host.settings.channelView = c.view;
        ASSERT_EQ(m_video.Render(Describe(frame, 0)), CVideoCtx::kShown);
        const auto present = m_surface.LastPresent();
        // The half is shown 646 wide and centred, (1280 - 646) / 2 = 317, leaving black bars on
        // both sides.
        EXPECT_EQ(present.destination, (SurfaceRect{317, 0, 963, 480}));
        EXPECT_EQ(present.source,
                  c.view == kViewLeftHalf ? (SurfaceRect{0, 0, 640, 480}) : (SurfaceRect{640, 0, 1280, 480}));
        EXPECT_EQ(FrameNumberShown(m_surface, 640, 480), 5);
        const auto window = m_surface.Window();
        EXPECT_EQ(window.Pixel(300, 240), 0xFF000000u);
        EXPECT_EQ(window.Pixel(980, 240), 0xFF000000u);
        // Picture point (560, 300) of the camera: blue bands on the first, greenish stripes on the second.
        const uint32_t background = window.Pixel(317 + 560 * 646 / 640, 300);
        if (c.firstCamera)
            ExpectColour(background, 226, 99, 120, 8);
        else
            ExpectColour(background, 0, 111, 90, 8);
    }
}

TEST_F(CVideoCtxTest, FullScreenBlackensOnModeChangesAndFollowsTheWindow) {
    const auto frame = MakeFrame(640, 480, 1, 77);
    // The window sits 2 pixels inside the screen; with fullScreenMode 0 the 4:3 picture is
    // pillarboxed to 1440x1080, (1920 - 1440) / 2 = 240, and the screen is blackened once.
    m_surface.SetScreenRect({0, 0, 1920, 1080});
    m_surface.SetClientRect({2, 2, 1918, 1078});
    ASSERT_EQ(m_video.Render(Describe(frame, 0)), CVideoCtx::kShown);
    EXPECT_EQ(m_surface.LastPresent().destination, (SurfaceRect{240, 0, 1680, 1080}));
    EXPECT_EQ(m_surface.BlackFillCount(), 1u);
    auto window = m_surface.Window();
    // Window coordinates are 2 less than screen ones: window column 237 is screen 239, left of the
    // picture, and 240 is screen 242, inside it.
    EXPECT_EQ(window.Pixel(237, 500), 0xFF000000u);
    EXPECT_NE(window.Pixel(240, 500), 0xFF000000u);

    ASSERT_EQ(m_video.Render(Describe(frame, 1)), CVideoCtx::kShown);
    EXPECT_EQ(m_surface.BlackFillCount(), 1u);  // nothing changed

    // Changing the mode blackens again and stretches the picture over the whole screen.
    m_host.settings.fullScreenMode = 1;
    ASSERT_EQ(m_video.Render(Describe(frame, 2)), CVideoCtx::kShown);
    EXPECT_EQ(m_surface.BlackFillCount(), 2u);
    EXPECT_EQ(m_surface.LastPresent().destination, (SurfaceRect{0, 0, 1920, 1080}));

    // Back in a small window the scaler is rebuilt for it.
    m_surface.SetClientRect({0, 0, 400, 400});
    ASSERT_EQ(m_video.Render(Describe(frame, 3)), CVideoCtx::kShown);
    EXPECT_EQ(m_host.settings.scaledWidth.load(), 400);
    // A 400x400 window fits the 4:3 picture to its width, giving 400 by 300.
    EXPECT_EQ(m_host.settings.scaledHeight.load(), 300);
    EXPECT_EQ(FrameNumberShown(m_surface, 640, 480), 77);
}

TEST_F(CVideoCtxTest, PictureLargerThanTheBackBufferIsScaledIntoIt) {
    const auto frame = MakeFrame(1920, 1088, 1, 9);
    m_surface.SetScreenRect({0, 0, 1920, 1088});
    m_surface.SetClientRect({2, 2, 1918, 1086});
    ASSERT_EQ(m_video.Render(Describe(frame, 0)), CVideoCtx::kShown);
    // The 1920x1088 picture is capped at 1280x720, and its layout matches none of the named codes.
    EXPECT_EQ(m_host.settings.scaledWidth.load(), 1280);
    EXPECT_EQ(m_host.settings.scaledHeight.load(), 720);
    EXPECT_EQ(m_surface.LastPresent().source, (SurfaceRect{0, 0, 1275, 720}));
    EXPECT_EQ(m_video.LastLayoutCode(), kLayoutOther);
}

TEST_F(CVideoCtxTest, FramesThatDoNotDecodeAreNotShownAndPlaybackGoesOn) {
    const auto good = MakeFrame(640, 480, 1, 31337);
    std::vector<uint8_t> garbage(4096);
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator, keeping the top byte of each step, so the
    // garbage is the same on every run.
    for (auto& byte : garbage) byte = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    std::vector<uint8_t> preamble(std::begin(recsim::MjpegFrameMaker::kPreamble),
                                  std::end(recsim::MjpegFrameMaker::kPreamble));
    // The first 700 bytes of a good frame followed by garbage; whether it shows is left open, so
    // only the recovery afterwards is checked.
    std::vector<uint8_t> garbageAfterHeaders(good.begin(), good.begin() + 700);
    garbageAfterHeaders.insert(garbageAfterHeaders.end(), garbage.begin(), garbage.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        bool mustFail;
    };
    const Case cases[] = {
        {"empty", {}, true},
        {"random bytes", garbage, true},
        {"the recorder's preamble alone", preamble, true},
        {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), true},
        {"garbage after the headers", garbageAfterHeaders, false},
        {"cut inside the headers", std::vector<uint8_t>(good.begin(), good.begin() + 100), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t presents = m_surface.PresentCount();
        // A failing frame must present nothing; the good frame after it shows the decoder was not
        // left broken.
        const int32_t result = m_video.Render(Describe(c.payload, 3));
        // Whatever a damaged frame gives, the next good frame shows as it should.
        if (c.mustFail) {
            EXPECT_EQ(result, CVideoCtx::kNotShown);
            EXPECT_EQ(m_surface.PresentCount(), presents);
        }
        ASSERT_EQ(m_video.Render(Describe(good, 4)), CVideoCtx::kShown);
        EXPECT_EQ(FrameNumberShown(m_surface, 640, 480), 31337);
    }
}

TEST_F(CVideoCtxTest, PostsThePositionAndTheGpsStateOfEachFrame) {
    const auto frame = MakeFrame(640, 480, 1, 1);
    struct Case {
        int32_t gpsState;
        bool posted;
        uint8_t valid;
    };
    const Case cases[] = {{FrameDescriptor::kGpsLeaveUnchanged, false, 0},
                          {FrameDescriptor::kGpsFix, true, 1},
                          {FrameDescriptor::kGpsNoFix, true, 0}};
    // Preincremented, so the frames are 41, 42 and 43.
    uint32_t index = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gpsState);
        FrameDescriptor descriptor = Describe(frame, ++index);
        descriptor.gpsState = c.gpsState;
        descriptor.latitude = 22.5;
        descriptor.longitude = 113.9;
        descriptor.speed = 61.5;
        descriptor.direction = 270;
        ASSERT_EQ(m_video.Render(descriptor), CVideoCtx::kShown);
        const auto posted = TakeAll();
        // UM_POSITION with the frame index comes first for every frame; UM_GPS_FIX follows unless
        // the state is kGpsLeaveUnchanged.
        ASSERT_EQ(posted.size(), c.posted ? 2u : 1u);
        EXPECT_EQ(posted[0].number, UM_POSITION);
        EXPECT_EQ(posted[0].value, index);
        if (!c.posted) continue;
        EXPECT_EQ(posted[1].number, UM_GPS_FIX);
        const auto* entry = std::any_cast<GpsValEntry>(&posted[1].payload);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->index, index);
        EXPECT_EQ(entry->valid, c.valid);
        // Without a fix, every coordinate is posted as zero whatever the descriptor holds.
        EXPECT_EQ(entry->latitude, c.valid ? 22.5 : 0.0);
        EXPECT_EQ(entry->longitude, c.valid ? 113.9 : 0.0);
        EXPECT_EQ(entry->speed, c.valid ? 61.5 : 0.0);
        EXPECT_EQ(entry->direction, c.valid ? 270.0 : 0.0);
    }
    // A frame that does not decode still moves the position display.
    const std::vector<uint8_t> broken(64, 0x55);
    EXPECT_EQ(m_video.Render(Describe(broken, 99)), CVideoCtx::kNotShown);
    const auto posted = TakeAll();
    ASSERT_EQ(posted.size(), 1u);
    // Only the position, carrying the undecodable frame's index.
    EXPECT_EQ(posted[0].value, 99);
}

TEST_F(CVideoCtxTest, SnapshotBannerLastsSixtyOneFrames) {
    const std::string longName = "/home/user/Pictures/20230914-10-11-12.jpg";  // 41 characters
    struct Case {
        int width, height;
        int32_t pointSize, confirmationY;
    };
    // Font size and the confirmation line's y grow with the window: 196 tenths and y 48 at
    // 640x480, 280 tenths and y 60 at 1280x720.
    for (const Case c : {Case{640, 480, 196, 48}, Case{1280, 720, 280, 60}}) {
        SCOPED_TRACE(c.width);
        m_surface.SetClientRect({0, 0, c.width, c.height});
        const auto frame = MakeFrame(c.width, c.height, 1, 3);
        m_host.snapshotFrames.clear();
        m_host.onSnapshot = [&](const FrameDescriptor&, std::string& name) {
            name = longName;
            return true;
        };
        m_host.settings.snapshotRequest = true;
        // One frame beyond the banner's length checks that it disappears on time.
        for (uint32_t shown = 1; shown <= kBannerFrames + 1; ++shown) {
            ASSERT_EQ(m_video.Render(Describe(frame, shown)), CVideoCtx::kShown);
            if (shown == 1) {
                // The first frame clears the request, so the host is asked only once.
                EXPECT_FALSE(m_host.settings.snapshotRequest.load());
                EXPECT_EQ(m_host.settings.refreshCounter.load(), 1);  // set to 2, one frame done
            }
            const auto texts = m_surface.LastPresent().texts;
            if (shown > static_cast<uint32_t>(kBannerFrames)) {
                EXPECT_TRUE(texts.empty());
                EXPECT_FALSE(m_host.settings.bannerOn.load());
                continue;
            }
            ASSERT_EQ(texts.size(), 2u) << "frame " << shown;
            // The 41-character name is cut to its first 34 characters plus .., 36 in all.
            EXPECT_EQ(texts[0].text, longName.substr(0, 34) + "..");
            EXPECT_EQ(texts[0].x, 20);
            EXPECT_EQ(texts[0].y, 20);
            EXPECT_EQ(texts[0].pointSizeTenths, c.pointSize);
            EXPECT_FALSE(texts[0].bold);
            EXPECT_EQ(texts[1].text, "file save ok");
            EXPECT_EQ(texts[1].x, 20);
            EXPECT_EQ(texts[1].y, c.confirmationY);
        }
        // The refresh counter has run down to 0 by the end of the banner.
        EXPECT_EQ(m_host.settings.refreshCounter.load(), 0);
        EXPECT_EQ(m_host.snapshotFrames, std::vector<uint32_t>{1});
    }
}

TEST_F(CVideoCtxTest, NoBannerWhenTheSnapshotFailsOrTheBannerIsOff) {
    const auto frame = MakeFrame(640, 480, 1, 3);
    struct Case {
        bool saved, bannerSwitch;
    };
    // A failed save, or a banner switched off: the request is still cleared and the host still
    // asked, but no texts are drawn.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        m_host.onSnapshot = [&](const FrameDescriptor&, std::string& name) {
            name = "a.jpg";
            return c.saved;
        };
        m_host.settings.bannerSwitch = c.bannerSwitch;
        m_host.settings.snapshotRequest = true;
        ASSERT_EQ(m_video.Render(Describe(frame, 0)), CVideoCtx::kShown);
        EXPECT_FALSE(m_host.settings.snapshotRequest.load());
        EXPECT_FALSE(m_host.settings.bannerOn.load());
        EXPECT_TRUE(m_surface.LastPresent().texts.empty());
    }
    EXPECT_EQ(m_host.snapshotFrames.size(), 2u);
}

TEST_F(CVideoCtxTest, RepaintShowsTheKeptFrameOrTheLastPictureOrBlack) {
    // Before any frame there is nothing to show, so Repaint blackens the window.
    EXPECT_EQ(m_video.Repaint(), CVideoCtx::RepaintResult::kBlack);
    EXPECT_EQ(m_surface.BlackFillCount(), 1u);

    const auto frame = MakeFrame(640, 480, 1, 808);
    ASSERT_EQ(m_video.Render(Describe(frame, 12)), CVideoCtx::kShown);
    TakeAll();
    // With a kept frame, Repaint decodes and presents it again and reposts its position, 12.
    EXPECT_EQ(m_video.Repaint(), CVideoCtx::RepaintResult::kRendered);
    EXPECT_EQ(m_surface.PresentCount(), 2u);
    auto posted = TakeAll();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].value, 12);

    // A snapshot asked for while paused is taken by the repaint.
    m_host.onSnapshot = [](const FrameDescriptor&, std::string& name) {
        name = "p.jpg";
        return true;
    };
    m_host.settings.snapshotRequest = true;
    EXPECT_EQ(m_video.Repaint(), CVideoCtx::RepaintResult::kRendered);
    EXPECT_EQ(m_host.snapshotFrames, std::vector<uint32_t>{12});

    // Without a kept frame, Repaint re-presents the last picture centred in the new client, (1000
    // - 630) / 2 = 185 and (700 - 480) / 2 = 110, with its height unchanged.
    m_video.ClearKeptFrame();
    m_surface.SetClientRect({0, 0, 1000, 700});
    EXPECT_EQ(m_video.Repaint(), CVideoCtx::RepaintResult::kPresented);
    EXPECT_EQ(m_surface.LastPresent().destination, (SurfaceRect{185, 110, 815, 590}));
    EXPECT_EQ(FrameNumberShown(m_surface, 640, 480), 808);

    // A surface that is not ready makes Repaint blacken and Render show nothing.
    m_surface.SetReady(false);
    EXPECT_EQ(m_video.Repaint(), CVideoCtx::RepaintResult::kBlack);
    EXPECT_EQ(m_video.Render(Describe(frame, 13)), CVideoCtx::kNotShown);
}

TEST_F(CVideoCtxTest, RepaintGivesUpWhileRenderHoldsTheLock) {
    const auto frame = MakeFrame(640, 480, 1, 1);
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    CVideoCtx::RepaintResult fromInside = CVideoCtx::RepaintResult::kRendered;
    // The snapshot callback runs inside Render, so blocking here keeps Render holding its lock
    // while the main thread tries Repaint.
    m_host.onSnapshot = [&](const FrameDescriptor&, std::string& name) {
        // Inside Render, on the rendering thread: a repaint from here gives up too.
        fromInside = m_video.Repaint();
        std::unique_lock guard(lock);
        entered = true;
        changed.notify_all();
        // Bounded waits keep a lost notification from hanging the test.
        changed.wait_for(guard, 20s, [&] { return release; });
        name = "x.jpg";
        return true;
    };
    m_host.settings.snapshotRequest = true;
    int32_t result = -1;
    std::thread renderer([&] { result = m_video.Render(Describe(frame, 5)); });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 20s, [&] { return entered; }));
    }
    // Repaint does not wait for the lock; it gives up with kBusy.
    EXPECT_EQ(m_video.Repaint(), CVideoCtx::RepaintResult::kBusy);
    {
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    renderer.join();
    EXPECT_EQ(result, CVideoCtx::kShown);
    EXPECT_EQ(fromInside, CVideoCtx::RepaintResult::kBusy);
    // Neither busy repaint presented anything; only the render did.
    EXPECT_EQ(m_surface.PresentCount(), 1u);
    // Once Render has returned, the kept frame repaints normally.
    EXPECT_EQ(m_video.Repaint(), CVideoCtx::RepaintResult::kRendered);
}

TEST_F(CVideoCtxTest, WindowWithoutRoomShowsNothingAndSaysSoOnce) {
    const auto frame = MakeFrame(640, 480, 1, 6);
    TraceCapture traces;
    // An empty client area makes context setup fail; the trace is written on the first failure
    // only, not on every frame.
    m_surface.SetClientRect({0, 0, 0, 0});
    EXPECT_EQ(m_video.Render(Describe(frame, 0)), CVideoCtx::kNotShown);
    EXPECT_EQ(m_video.Render(Describe(frame, 1)), CVideoCtx::kNotShown);
    EXPECT_EQ(traces.Count("CVideoCtx: Cannot init context!\n"), 1u);
    EXPECT_EQ(m_surface.PresentCount(), 0u);
    // Restoring the size lets the next frame build the context and show.
    m_surface.SetClientRect({0, 0, 640, 480});
    EXPECT_EQ(m_video.Render(Describe(frame, 2)), CVideoCtx::kShown);
    EXPECT_EQ(FrameNumberShown(m_surface, 640, 480), 6);
}

TEST(CVideoCtxPrepareTest, RenderWithoutPrepareShowsNothing) {
    TestHost host;
    MemoryVideoSurface surface;
    CVideoCtx video(host, surface);
    const auto frame = MakeFrame(640, 480, 1, 1);
    // Nothing is presented until Prepare has run.
    EXPECT_EQ(video.Render(Describe(frame, 0)), CVideoCtx::kNotShown);
    EXPECT_EQ(surface.PresentCount(), 0u);
    EXPECT_TRUE(video.Prepare());
    EXPECT_TRUE(video.Prepare());  // a second Prepare keeps the decoder
    EXPECT_EQ(video.Render(Describe(frame, 0)), CVideoCtx::kShown);
}

}  // namespace
}  // namespace qrn
