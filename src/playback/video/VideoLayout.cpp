/*
 * Turns picture sizes and window and screen rectangles into the geometry for drawing a decoded
 * frame. LayoutCodeFor names the recorder's picture sizes. ScalerTarget uses that code to size the
 * picture in the back buffer. ComputeBlit then picks the back-buffer part to copy and its
 * destination through WindowDestination and FitToAspect. The remaining functions place and word
 * the speed mark and the snapshot banner. No function keeps state.
 */
#include "playback/video/VideoLayout.h"

#include <algorithm>

namespace qrn {
namespace {

// Centres a band `width` wide only when the area is wider; an uneven margin leaves the extra pixel
// on the right, e.g. 641 wide with a 630 band moves left by 5 and leaves 6 columns on the right.
SurfaceRect CentredBandWidth(SurfaceRect area, int32_t width) {
    if (area.Width() > width) {
        area.left += (area.Width() - width) / 2;
        area.right = area.left + width;
    }
    return area;
}

SurfaceRect CentredBandHeight(SurfaceRect area, int32_t height) {
    if (area.Height() > height) {
        area.top += (area.Height() - height) / 2;
        area.bottom = area.top + height;
    }
    return area;
}

struct Aspect {
    int32_t width = 0;
    int32_t height = 0;
};

// The aspect each layout code is shown with; none (0:0) for pictures of other sizes.
Aspect AspectOf(int32_t layoutCode) {
    switch (layoutCode) {
        case kLayout640x480:
            return {4, 3};
        case kLayout1280x720:
            return {16, 9};
        case kLayoutDual:
            return {8, 3};
        case kLayout720x480:
            return {3, 2};
        case kLayout720x576:
            return {5, 4};
        case kLayout640x390:
        case kLayout640x360:
            return {16, 9};
        default:
            // A 0:0 aspect makes FitToAspect return its area unchanged, so the picture is
            // stretched.
            return {};
    }
}

// In a window, the recorder's small formats keep about their own pixel size in large windows
// and fit their aspect in small ones.
SurfaceRect WindowDestination(const SurfaceRect& client, int32_t layoutCode) {
    const int32_t width = client.Width();
    const int32_t height = client.Height();
    SurfaceRect destination = client;
    switch (layoutCode) {
        case kLayout640x480:
            // A window no larger than the picture in both directions gets the largest centred 4:3
            // area. Otherwise width and height are limited separately: a wider but lower window
            // still fits the aspect, a wider one at least as high gets a fixed-width centred band,
            // and a higher one gets a centred 480-row band.
            if (width <= 640 && height <= 480) return FitToAspect(destination, 4, 3);
            if (width > 640)
                destination =
                    height < 480 ? FitToAspect(destination, 4, 3) : CentredBandWidth(destination, 630);
            if (height > 480) destination = CentredBandHeight(destination, 480);
            return destination;
        case kLayout1280x720:
            return FitToAspect(destination, 16, 9);
        case kLayout720x480:
            if (width <= 720 && height <= 480) {
                destination = FitToAspect(destination, 3, 2);
                destination.left += 5;
                destination.right += 5;
                return destination;
            }
            if (width > 720)
                destination =
                    height < 480 ? FitToAspect(destination, 3, 2) : CentredBandWidth(destination, 720);
            if (height > 480) destination = CentredBandHeight(destination, 480);
            return destination;
        case kLayout720x576:
            if (width <= 720 && height <= 576) return FitToAspect(destination, 5, 4);
            if (width > 720)
                destination =
                    height < 576 ? FitToAspect(destination, 5, 4) : CentredBandWidth(destination, 630);
            if (height > 576) destination = CentredBandHeight(destination, 480);
            return destination;
        case kLayout640x390:
        case kLayout640x360: {
            const int32_t rows = layoutCode == kLayout640x390 ? 390 : 360;
            if (width <= 640 && height <= rows) return FitToAspect(destination, 16, 9);
            if (width > 640) destination = CentredBandWidth(destination, 640);
            if (height > rows) destination = CentredBandHeight(destination, rows);
            return destination;
        }
        default:
            // Unknown sizes and the two-camera picture fill the whole client area.
            return destination;
    }
}

}  // namespace

int32_t LayoutCodeFor(int32_t width, int32_t height) {
    if (width == 640 && height == 480) return kLayout640x480;
    if (width == 1280 && height == 720) return kLayout1280x720;
    if (width == 1280 && height == 480) return kLayoutDual;
    if (width == 720 && height == 480) return kLayout720x480;
    if (width == 720 && height == 576) return kLayout720x576;
    if (width == 640 && height == 390) return kLayout640x390;
    if (width == 640 && height == 360) return kLayout640x360;
    return kLayoutOther;
}

bool IsFullScreen(const SurfaceRect& client, const SurfaceRect& screen) {
    return client.Width() + 4 == screen.Width() && client.Height() + 4 == screen.Height();
}

SurfaceRect FitToAspect(const SurfaceRect& area, int32_t aspectWidth, int32_t aspectHeight) {
    // A non-positive aspect or an empty area returns the area unchanged; this is how the 0:0
    // aspect of unknown sizes stretches.
    if (aspectWidth <= 0 || aspectHeight <= 0 || area.Width() <= 0 || area.Height() <= 0) return area;
    SurfaceRect fitted = area;
    const int64_t width = area.Width();
    const int64_t height = area.Height();
    // Products are taken in 64 bits so cross-multiplying cannot overflow. E.g. 1000 x 500 at 16:9
    // gives 9000 > 8000, so the width shrinks to 500*16/9 = 888, left moves by (1000-888)/2 = 56,
    // and right is 944.
    if (width * aspectHeight > height * aspectWidth) {
        const auto narrowed = static_cast<int32_t>(height * aspectWidth / aspectHeight);
        fitted.left = area.left + static_cast<int32_t>((width - narrowed) / 2);
        fitted.right = fitted.left + narrowed;
    } else {
        const auto lowered = static_cast<int32_t>(width * aspectHeight / aspectWidth);
        fitted.top = area.top + static_cast<int32_t>((height - lowered) / 2);
        fitted.bottom = fitted.top + lowered;
    }
    return fitted;
}

ScaledSize ScalerTarget(int32_t videoWidth, int32_t videoHeight, const SurfaceRect& client,
                        const SurfaceRect& screen, bool fullScreen, int32_t limitWidth, int32_t limitHeight) {
    SurfaceRect target = fullScreen ? SurfaceRect{0, 0, videoWidth, videoHeight}
                                    : SurfaceRect{0, 0, client.Width(), client.Height()};
    // Only the four single-aspect sizes are fitted; the two-camera picture, the small 16:9 sizes
    // and unknown sizes keep the starting rectangle.
    switch (LayoutCodeFor(videoWidth, videoHeight)) {
        case kLayout640x480:
            target = FitToAspect(target, 4, 3);
            break;
        case kLayout1280x720:
            target = FitToAspect(target, 16, 9);
            break;
        case kLayout720x480:
            target = FitToAspect(target, 3, 2);
            break;
        case kLayout720x576:
            target = FitToAspect(target, 5, 4);
            break;
        default:
            break;
    }
    ScaledSize scaled;
    // E.g. an 800 x 500 window with a 640 x 480 picture fits to 666 x 500, and the minima then
    // give 640 x 480, so the scaler never enlarges.
    scaled.width = std::min(videoWidth, target.Width());
    scaled.height = std::min(videoHeight, target.Height());
    if (fullScreen && (screen.Width() < videoWidth || screen.Height() < videoHeight)) {
        // Never enlarged: a screen lower than the picture but wider keeps the picture's width.
        scaled.width = std::min(scaled.width, screen.Width());
        scaled.height = std::min(scaled.height, screen.Height());
        scaled.clippedToScreen = true;
    }
    // A picture larger than the back buffer (not one of the recorder's) is scaled down to fit it.
    scaled.width = std::clamp(scaled.width, 0, std::max(limitWidth, 0));
    scaled.height = std::clamp(scaled.height, 0, std::max(limitHeight, 0));
    return scaled;
}

PictureSize NormalisedVideoSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return {width, height};
    const int64_t w = width;
    const int64_t h = height;
    // Both branches round up. 640 x 480 is too narrow for 16:9, so the width becomes (7680+8)/9 =
    // 854. 1280 x 720 gives (11520+15)/16 = 720 and stays as it is.
    if (w * 9 >= h * 16) return {width, static_cast<int32_t>((w * 9 + 15) / 16)};
    return {static_cast<int32_t>((h * 16 + 8) / 9), height};
}

BlitRects ComputeBlit(const BlitInput& input) {
    int32_t pictureWidth = std::max(input.scaledWidth, 0);
    int32_t pictureHeight = std::max(input.scaledHeight, 0);
    if (input.fullScreen) {
        pictureWidth = std::min(pictureWidth, std::max(input.screen.Width(), 0));
        pictureHeight = std::min(pictureHeight, std::max(input.screen.Height(), 0));
    }
    const bool half = input.channelView == kViewLeftHalf || input.channelView == kViewRightHalf;

    BlitRects rects;
    if (input.channelView == kViewLeftHalf) {
        rects.source = {0, 0, pictureWidth / 2, pictureHeight};
    } else if (input.channelView == kViewRightHalf) {
        rects.source = {pictureWidth / 2, 0, pictureWidth, pictureHeight};
    } else {
        // The rightmost columns of a scaled picture carry the scaler's edge; they are left out.
        rects.source = {0, 0, pictureWidth > 5 ? pictureWidth - 5 : pictureWidth, pictureHeight};
    }

    if (!input.fullScreen) {
        rects.destination = WindowDestination(input.client, input.layoutCode);
        if (half) {
            // A half picture in a window is narrowed to 4:3 inside the layout's area, then widened
            // by up to 3 pixels on each side, never beyond that area.
            SurfaceRect narrowed = FitToAspect(rects.destination, 4, 3);
            narrowed.left = std::max(rects.destination.left, narrowed.left - 3);
            narrowed.right = std::min(rects.destination.right, narrowed.right + 3);
            rects.destination = narrowed;
        }
        return rects;
    }

    rects.destination = input.screen;
    // Mode 0 keeps the aspect; any other mode leaves the whole screen as the destination,
    // stretching the picture.
    if (input.fullScreenMode == 0) {
        // A camera half of a two-camera picture is one 4:3 picture.
        const Aspect aspect =
            half && input.layoutCode == kLayoutDual ? Aspect{4, 3} : AspectOf(input.layoutCode);
        rects.destination = FitToAspect(rects.destination, aspect.width, aspect.height);
    }
    return rects;
}

const char* SpeedText(int32_t speedDisplayCode) {
    static constexpr const char* kTexts[] = {"X2", "X3", "X4", "X5", "X1/2", "X1/3", "X1/4", "X1/5"};
    // Codes 2..9 index the table from 0, so code 6 gives "X1/2"; any other code returns null
    // instead of indexing the table.
    if (speedDisplayCode < 2 || speedDisplayCode > 9) return nullptr;
    return kTexts[speedDisplayCode - 2];
}

TextPosition SpeedTextPosition(int32_t scaledWidth, int32_t channelView, int32_t videoWidth,
                               int32_t videoHeight) {
    TextPosition position;
    // The mark starts 60 pixels left of the shown part's right edge. For the right half that edge
    // is the picture's own right edge, so the full width is used.
    position.x = (channelView == kViewLeftHalf ? scaledWidth / 2 : scaledWidth) - 60;
    position.y = videoWidth < 640 || videoHeight < 480 ? 4 : 16;
    return position;
}

BannerLayout BannerLayoutFor(int32_t videoWidth, int32_t shownLeft) {
    const bool wide = videoWidth >= 1024;
    BannerLayout layout;
    // Pictures at least 1024 wide get 28.0-point text with the confirmation 40 rows below the
    // name; others get 19.6 points and 28 rows.
    layout.pointSizeTenths = wide ? 280 : 196;
    layout.name = {shownLeft + 20, 20};
    layout.confirmation = {shownLeft + 20, wide ? 60 : 48};
    return layout;
}

std::string BannerName(const std::string& savedName) {
    constexpr std::size_t kShownCharacters = 34;
    // Counted in characters, so a name is never cut inside a UTF-8 sequence.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < savedName.size(); ++i) {
        // Continuation bytes (10xxxxxx) are not counted, so a cut happens only at a lead byte.
        // E.g. a 36-character name keeps its first 34 characters plus "..", while a name of
        // exactly 34 leaves the loop and is returned whole.
        if ((static_cast<unsigned char>(savedName[i]) & 0xC0) == 0x80) continue;
        if (characters == kShownCharacters) return savedName.substr(0, i) + "..";
        ++characters;
    }
    return savedName;
}

}  // namespace qrn
