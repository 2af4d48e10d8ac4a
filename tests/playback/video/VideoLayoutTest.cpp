// The video output's geometry: layout codes, the scaler's target, the copy's destination and
// source in a window and in full screen, and where the speed mark and the banner go.
#include <gtest/gtest.h>

#include <string>

#include "playback/video/VideoLayout.h"

namespace qrn {
namespace {

// Formats a rectangle as "{left,top,right,bottom}". The blit test compares these strings rather
// than the rectangles, so a mismatch prints all four edges of both sides.
std::string Describe(const SurfaceRect& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

// The codes and normalised sizes are taken from this table. Apart from the dual picture (1280x480
// becomes 1280x720), every normalised size keeps the height and gives a 16:9 width, rounded up.
TEST(VideoLayoutTest, LayoutCodeAndNormalisedSizeOfEachRecorderFormat) {
    struct Case {
        int32_t width, height, code;
        PictureSize normalised;
    };
    // A worked rounding case: 480 * 16 / 9 = 853.3, and the table expects 854. Likewise 390 * 16 /
    // 9 = 693.3 becomes 694, where rounding to nearest would give 693. Sizes already 16:9, such as
    // 640x360 and 1920x1080, come back unchanged.
    const Case cases[] = {
        {640, 480, kLayout640x480, {854, 480}},  {1280, 720, kLayout1280x720, {1280, 720}},
        {1280, 480, kLayoutDual, {1280, 720}},   {720, 480, kLayout720x480, {854, 480}},
        {720, 576, kLayout720x576, {1024, 576}}, {640, 390, kLayout640x390, {694, 390}},
        {640, 360, kLayout640x360, {640, 360}},  {800, 600, kLayoutOther, {1067, 600}},
        {480, 640, kLayoutOther, {1138, 640}},   {1920, 1080, kLayoutOther, {1920, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(LayoutCodeFor(c.width, c.height), c.code);
        EXPECT_EQ(NormalisedVideoSize(c.width, c.height), c.normalised);
    }
}

// Full screen means exactly the screen inset by two pixels on every side. The whole screen, or an
// inset on only some sides, does not count.
TEST(VideoLayoutTest, FullScreenIsTheScreenLessATwoPixelBorder) {
    const SurfaceRect screen{0, 0, 1920, 1080};
    EXPECT_TRUE(IsFullScreen({2, 2, 1918, 1078}, screen));
    EXPECT_FALSE(IsFullScreen({0, 0, 1920, 1080}, screen));
    EXPECT_FALSE(IsFullScreen({2, 2, 1918, 1000}, screen));
}

TEST(VideoLayoutTest, FitToAspectNarrowsTheWiderSideAndStaysCentred) {
    struct Case {
        SurfaceRect area;
        int32_t aspectWidth, aspectHeight;
        SurfaceRect fitted;
    };
    // The side that is too long for the aspect shrinks and the result stays centred. For 1920x1080
    // at 4:3, the height 1080 allows a width of 1440, so the left edge is (1920 - 1440) / 2 = 240.
    // For 800x800 at 16:9, the height is 450, so the top is (800 - 450) / 2 = 175.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, 4, 3, {240, 0, 1680, 1080}},
        {{0, 0, 800, 800}, 16, 9, {0, 175, 800, 625}},
        {{100, 50, 740, 530}, 4, 3, {100, 50, 740, 530}},  // already 4:3
        {{10, 10, 10, 10}, 4, 3, {10, 10, 10, 10}},        // empty stays empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitToAspect(c.area, c.aspectWidth, c.aspectHeight), c.fitted) << Describe(c.area);
}

// These cases show what the scaler target does. In a window it never makes the picture larger than
// the video. A picture that fits the window keeps its own size; otherwise it shrinks to the window
// at the normalised aspect, as with 848 * 9 / 16 = 477. In full screen it keeps the picture's size
// but is clipped to the screen width, and the clip is flagged. Every case with a 1920x1080 picture
// comes out 1280x720, matching the back-buffer limits passed in.
TEST(VideoLayoutTest, ScalerTargetNeverEnlargesAndStaysInTheBackBuffer) {
    struct Case {
        const char* name;
        int32_t videoWidth, videoHeight;
        SurfaceRect client;
        SurfaceRect screen;
        bool fullScreen;
        int32_t width, height;
        bool clipped;
    };
    const SurfaceRect screen{0, 0, 1920, 1080};
    const Case cases[] = {
        {"4:3 in a large window keeps its size", 640, 480, {0, 0, 1000, 700}, screen, false, 640, 480, false},
        {"4:3 in a small window fits its aspect", 640, 480, {0, 0, 400, 400}, screen, false, 400, 300, false},
        {"16:9 in a 848x480 window", 1280, 720, {0, 0, 848, 480}, screen, false, 848, 477, false},
        {"dual picture takes the window", 1280, 480, {0, 0, 848, 480}, screen, false, 848, 480, false},
        {"full screen: the picture's own size", 640, 480, {2, 2, 1918, 1078}, screen, true, 640, 480, false},
        {"full screen on a narrower screen",
         1280,
         480,
         {2, 2, 1022, 766},
         {0, 0, 1024, 768},
         true,
         1024,
         480,
         true},
        {"a picture larger than the back buffer",
         1920,
         1080,
         {2, 2, 1918, 1078},
         screen,
         true,
         1280,
         720,
         false},
        {"a window larger than the back buffer",
         1920,
         1080,
         {0, 0, 1920, 1080},
         screen,
         false,
         1280,
         720,
         false},
    };
    // Each case runs with the surface's back-buffer width and height as the upper bound.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScaledSize scaled =
            ScalerTarget(c.videoWidth, c.videoHeight, c.client, c.screen, c.fullScreen,
                         VideoSurface::kBackBufferWidth, VideoSurface::kBackBufferHeight);
        EXPECT_EQ(scaled.width, c.width);
        EXPECT_EQ(scaled.height, c.height);
        EXPECT_EQ(scaled.clippedToScreen, c.clipped);
    }
}

// The destination is in screen coordinates, so the client's offset is included. For whole-picture
// views the source is the scaled picture less 5 columns on the right (640 gives 635, 533 gives
// 528). A camera half is taken whole: the two halves of 848 are 0..424 and 424..848.
TEST(VideoLayoutTest, BlitRectanglesInAWindowAndInFullScreen) {
    struct Case {
        const char* name;
        BlitInput input;
        BlitRects expected;
    };
    const SurfaceRect hd{0, 0, 1920, 1080};
    const SurfaceRect hdClient{2, 2, 1918, 1078};
    // Builds a windowed input on a fixed 1920x1080 screen, leaving the other fields at their
    // defaults.
    auto window = [](SurfaceRect client, int32_t code, int32_t view, int32_t width, int32_t height) {
        BlitInput input;
        input.client = client;
        input.screen = {0, 0, 1920, 1080};
        input.layoutCode = code;
        input.channelView = view;
        input.scaledWidth = width;
        input.scaledHeight = height;
        return input;
    };
    // Builds a full-screen input. Judging by the case names, mode 0 keeps the aspect and mode 1
    // stretches to the screen.
    auto full = [](SurfaceRect client, SurfaceRect screen, int32_t mode, int32_t code, int32_t view,
                   int32_t width, int32_t height) {
        BlitInput input;
        input.client = client;
        input.screen = screen;
        input.fullScreen = true;
        input.fullScreenMode = mode;
        input.layoutCode = code;
        input.channelView = view;
        input.scaledWidth = width;
        input.scaledHeight = height;
        return input;
    };
    // A worked first case: the 630x480 band centred in the client at (100, 100) sized 1000x700
    // starts at 100 + (1000 - 630) / 2 = 285 and 100 + (700 - 480) / 2 = 210. For a dual camera
    // half in 848x480, the 4:3 width of 480 is 640. Adding 3 pixels a side makes 646, so the left
    // edge is (848 - 646) / 2 = 101.
    const Case cases[] = {
        {"640x480 in a 1000x700 window: 630x480 centred",
         window({100, 100, 1100, 800}, kLayout640x480, kViewWhole, 640, 480),
         {{285, 210, 915, 690}, {0, 0, 635, 480}}},
        {"640x480 in a small window: 4:3",
         window({0, 0, 600, 400}, kLayout640x480, kViewWhole, 533, 400),
         {{33, 0, 566, 400}, {0, 0, 528, 400}}},
        {"640x480 in a wide low window: pillarboxed",
         window({0, 0, 800, 400}, kLayout640x480, kViewWhole, 533, 400),
         {{133, 0, 666, 400}, {0, 0, 528, 400}}},
        {"1280x720: 16:9 letterbox",
         window({0, 0, 1000, 700}, kLayout1280x720, kViewWhole, 1000, 562),
         {{0, 69, 1000, 631}, {0, 0, 995, 562}}},
        {"720x480 in a small window: 3:2 shifted right",
         window({0, 0, 600, 480}, kLayout720x480, kViewWhole, 600, 400),
         {{5, 40, 605, 440}, {0, 0, 595, 400}}},
        {"720x480 in a large window: 720x480 band",
         window({0, 0, 1000, 700}, kLayout720x480, kViewWhole, 720, 480),
         {{140, 110, 860, 590}, {0, 0, 715, 480}}},
        {"720x576 in a large window: 630x480 band",
         window({0, 0, 1000, 700}, kLayout720x576, kViewWhole, 720, 576),
         {{185, 110, 815, 590}, {0, 0, 715, 576}}},
        {"640x360 in a large window: its own size",
         window({0, 0, 1000, 700}, kLayout640x360, kViewWhole, 640, 360),
         {{180, 170, 820, 530}, {0, 0, 635, 360}}},
        {"640x390 in a small window: 16:9",
         window({0, 0, 600, 300}, kLayout640x390, kViewWhole, 600, 300),
         {{33, 0, 566, 300}, {0, 0, 595, 300}}},
        {"other sizes take the whole window",
         window({10, 20, 810, 620}, kLayoutOther, kViewWhole, 800, 600),
         {{10, 20, 810, 620}, {0, 0, 795, 600}}},
        {"dual, right camera: 4:3 plus 3 pixels a side",
         window({0, 0, 848, 480}, kLayoutDual, kViewRightHalf, 848, 480),
         {{101, 0, 747, 480}, {424, 0, 848, 480}}},
        {"dual, left camera",
         window({0, 0, 848, 480}, kLayoutDual, kViewLeftHalf, 848, 480),
         {{101, 0, 747, 480}, {0, 0, 424, 480}}},
        {"full screen keep aspect: 640x480 pillarboxed to 1440x1080",
         full(hdClient, hd, 0, kLayout640x480, kViewWhole, 640, 480),
         {{240, 0, 1680, 1080}, {0, 0, 635, 480}}},
        {"full screen stretch fills the screen",
         full(hdClient, hd, 1, kLayout640x480, kViewWhole, 640, 480),
         {{0, 0, 1920, 1080}, {0, 0, 635, 480}}},
        {"full screen dual: 8:3",
         full(hdClient, hd, 0, kLayoutDual, kViewWhole, 1280, 480),
         {{0, 180, 1920, 900}, {0, 0, 1275, 480}}},
        {"full screen dual, right camera: 4:3",
         full(hdClient, hd, 0, kLayoutDual, kViewRightHalf, 1280, 480),
         {{240, 0, 1680, 1080}, {640, 0, 1280, 480}}},
        {"full screen 720x576 keeps 5:4",
         full(hdClient, hd, 0, kLayout720x576, kViewWhole, 720, 576),
         {{285, 0, 1635, 1080}, {0, 0, 715, 576}}},
        {"full screen on 1024x768: a camera half is 512 wide",
         full({2, 2, 1022, 766}, {0, 0, 1024, 768}, 1, kLayoutOther, kViewLeftHalf, 1280, 720),
         {{0, 0, 1024, 768}, {0, 0, 512, 720}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rectangles come from one call, and each is checked through its string form.
        const BlitRects rects = ComputeBlit(c.input);
        EXPECT_EQ(Describe(rects.destination), Describe(c.expected.destination));
        EXPECT_EQ(Describe(rects.source), Describe(c.expected.source));
    }
}

// The speed codes run as follows. Codes 2 to 5 are fast speeds and 6 to 9 are the matching
// fractions; 0, 1 and 10 have no mark.
TEST(VideoLayoutTest, SpeedMarkTextAndPlace) {
    const struct {
        int32_t code;
        const char* text;
    } texts[] = {{0, nullptr}, {1, nullptr}, {2, "X2"},   {3, "X3"},   {4, "X4"},    {5, "X5"},
                 {6, "X1/2"},  {7, "X1/3"},  {8, "X1/4"}, {9, "X1/5"}, {10, nullptr}};
    for (const auto& t : texts) {
        const char* text = SpeedText(t.code);
        EXPECT_EQ(text == nullptr ? std::string("none") : std::string(text),
                  t.text == nullptr ? std::string("none") : std::string(t.text))
            << "code " << t.code;
    }

    // The mark sits 60 pixels in from the right edge of the part shown: 640 - 60 = 580 for the
    // whole picture, and 424 - 60 = 364 for the left half of 848. Its top is 16 for 480-line
    // pictures and 4 for the 240- and 360-line ones.
    EXPECT_EQ(SpeedTextPosition(640, kViewWhole, 640, 480), (TextPosition{580, 16}));
    EXPECT_EQ(SpeedTextPosition(848, kViewRightHalf, 1280, 480), (TextPosition{788, 16}));
    EXPECT_EQ(SpeedTextPosition(848, kViewLeftHalf, 1280, 480), (TextPosition{364, 16}));
    EXPECT_EQ(SpeedTextPosition(320, kViewWhole, 320, 240), (TextPosition{260, 4}));
    EXPECT_EQ(SpeedTextPosition(640, kViewWhole, 640, 360), (TextPosition{580, 4}));
}

TEST(VideoLayoutTest, BannerPlaceSizeAndName) {
    const BannerLayout narrow = BannerLayoutFor(640, 0);
    EXPECT_EQ(narrow.pointSizeTenths, 196);
    EXPECT_EQ(narrow.name, (TextPosition{20, 20}));
    EXPECT_EQ(narrow.confirmation, (TextPosition{20, 48}));
    const BannerLayout wide = BannerLayoutFor(1280, 0);
    EXPECT_EQ(wide.pointSizeTenths, 280);
    EXPECT_EQ(wide.confirmation, (TextPosition{20, 60}));
    // Only the right camera shown: the banner moves into it.
    EXPECT_EQ(BannerLayoutFor(1280, 424).name, (TextPosition{444, 20}));

    // The name keeps up to 34 characters; longer names are cut to 34 and end in "..". The accented
    // case counts characters, not bytes. Forty two-byte letters make 80 bytes, and the result
    // keeps 68 bytes, that is 34 letters.
    const std::string exact(34, 'a');
    EXPECT_EQ(BannerName(exact), exact);
    EXPECT_EQ(BannerName(exact + "b"), exact + "..");
    EXPECT_EQ(BannerName(""), "");
    std::string accented;
    for (int i = 0; i < 40; ++i) accented += "\xC3\xA9";  // 'e' with an acute accent, two bytes
    EXPECT_EQ(BannerName(accented), accented.substr(0, 68) + "..");
}

}  // namespace
}  // namespace qrn
