#pragma once
// The video output's geometry as plain functions of plain values: the layout code of a decoded
// picture, the size the scaler writes into the back buffer, the rectangles of the copy to the
// window (in a window and in full screen) and where the on-screen texts go.
#include <cstdint>
#include <string>

#include "playback/video/VideoSurface.h"

namespace qrn {

// Layout codes of the recorder's picture sizes; anything else is kLayoutOther (stretched).
enum LayoutCode : int32_t {
    kLayoutOther = 0,
    kLayout640x480 = 1,   // 4:3
    kLayout1280x720 = 2,  // 16:9
    kLayoutDual = 3,      // 1280 x 480: two 640 x 480 cameras side by side, 8:3
    kLayout720x480 = 4,   // 3:2
    kLayout720x576 = 5,   // 5:4
    kLayout640x390 = 6,   // 16:9
    kLayout640x360 = 7,   // 16:9
};

// Channel views: which part of the picture is shown.
enum ChannelView : int32_t { kViewWhole = 0, kViewLeftHalf = 1, kViewRightHalf = 2 };

int32_t LayoutCodeFor(int32_t width, int32_t height);

// The window is in full screen when its drawing area is the screen less a 2-pixel border.
bool IsFullScreen(const SurfaceRect& client, const SurfaceRect& screen);

// Narrows the width of `area` to the aspect aspectWidth:aspectHeight or, when it is already
// narrower, the height; the result stays centred in `area`.
SurfaceRect FitToAspect(const SurfaceRect& area, int32_t aspectWidth, int32_t aspectHeight);

struct ScaledSize {
    int32_t width = 0;
    int32_t height = 0;
    bool clippedToScreen = false;  // full screen on a screen smaller than the picture
};

// The size the decoded picture is scaled to in the back buffer: the window's area fitted to the
// picture's aspect (full screen: the picture's own size), never larger than the picture, the
// screen (full screen) or the back buffer (`limitWidth` x `limitHeight`).
ScaledSize ScalerTarget(int32_t videoWidth, int32_t videoHeight, const SurfaceRect& client,
                        const SurfaceRect& screen, bool fullScreen, int32_t limitWidth, int32_t limitHeight);

// The picture size the facade keeps: 1280 x 720 as it is, otherwise the smallest 16:9 box that
// holds the picture.
struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};
PictureSize NormalisedVideoSize(int32_t width, int32_t height);

struct BlitInput {
    SurfaceRect client;  // the window's drawing area in screen coordinates
    SurfaceRect screen;
    bool fullScreen = false;
    int32_t fullScreenMode = 0;  // 0 keep aspect, 1 stretch
    int32_t layoutCode = kLayoutOther;
    int32_t channelView = kViewWhole;
    int32_t scaledWidth = 0;  // the picture in the back buffer
    int32_t scaledHeight = 0;
};

struct BlitRects {
    SurfaceRect destination;  // screen coordinates
    SurfaceRect source;       // back-buffer coordinates
    bool operator==(const BlitRects&) const = default;
};

BlitRects ComputeBlit(const BlitInput& input);

// The speed mark of a speed display code: "X2" .. "X1/5" for codes 2..9, null otherwise.
const char* SpeedText(int32_t speedDisplayCode);

struct TextPosition {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const TextPosition&) const = default;
};

// Top right of the shown picture (of its left half when only that is shown); nearer the top
// edge for pictures smaller than 640 x 480.
TextPosition SpeedTextPosition(int32_t scaledWidth, int32_t channelView, int32_t videoWidth,
                               int32_t videoHeight);

// The snapshot banner: the saved name above "file save ok", larger for wide pictures.
struct BannerLayout {
    int32_t pointSizeTenths = 0;
    TextPosition name;
    TextPosition confirmation;
};
// `shownLeft`: the back-buffer column where the shown part of the picture begins, so that the
// banner stays on screen when only the right half is shown.
BannerLayout BannerLayoutFor(int32_t videoWidth, int32_t shownLeft);

// The saved name as the banner shows it: cut to 34 characters followed by ".." when longer.
std::string BannerName(const std::string& savedName);

inline constexpr char kBannerConfirmation[] = "file save ok";
inline constexpr int32_t kBannerFrames = 61;

}  // namespace qrn
