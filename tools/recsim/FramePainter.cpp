/*
 * Paints frame numbers onto planar pictures and reads them back. Paint fills each channel with a
 * background that depends on recording and channel, and tints its chroma. It then draws a moving
 * bar and a dark box holding the frame number as seven-segment digits. ReadFrameNumber samples
 * that box at fixed probe points and matches the lit segments against the digit masks. Both sides
 * depend on DigitArea, CellLeft, kSegments and kProbes, so any change to the geometry must reach
 * all of them together.
 */
#include "FramePainter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace qrn::recsim {
namespace {

constexpr int kPad = 16;  // dark border around the digits inside the box
// Box and digit levels; ReadFrameNumber's thresholds (corner at most 64, segment above 170 lit, at
// most 80 dark) fall between these two values.
constexpr uint8_t kDark = 16;
constexpr uint8_t kLight = 235;
// Width of the moving bar in luma pixels, reduced to the channel width when the channel is
// narrower.
constexpr int kBarWidth = 32;

// Segments a..g of a digit cell: x, y, width, height.
constexpr PixelRect kSegments[7] = {
    {0, 0, FramePainter::kDigitWidth, FramePainter::kSegment},  // a
    {FramePainter::kDigitWidth - FramePainter::kSegment, 0, FramePainter::kSegment,
     FramePainter::kDigitHeight / 2},  // b
    {FramePainter::kDigitWidth - FramePainter::kSegment, FramePainter::kDigitHeight / 2,
     FramePainter::kSegment, FramePainter::kDigitHeight / 2},  // c
    {0, FramePainter::kDigitHeight - FramePainter::kSegment, FramePainter::kDigitWidth,
     FramePainter::kSegment},                                                                     // d
    {0, FramePainter::kDigitHeight / 2, FramePainter::kSegment, FramePainter::kDigitHeight / 2},  // e
    {0, 0, FramePainter::kSegment, FramePainter::kDigitHeight / 2},                               // f
    {0, FramePainter::kDigitHeight / 2 - FramePainter::kSegment / 2, FramePainter::kDigitWidth,
     FramePainter::kSegment},  // g
};

// A point of each segment that no other segment covers.
struct Point {
    int x, y;
};
// Each probe lies mid-segment. With kSegment 12 and kDigitHeight 80, the g probe at (24, 40) is
// inside g's rows 34 to 45 and clear of every other segment.
constexpr Point kProbes[7] = {
    {FramePainter::kDigitWidth / 2, FramePainter::kSegment / 2},
    {FramePainter::kDigitWidth - FramePainter::kSegment / 2, FramePainter::kDigitHeight / 4},
    {FramePainter::kDigitWidth - FramePainter::kSegment / 2, 3 * FramePainter::kDigitHeight / 4},
    {FramePainter::kDigitWidth / 2, FramePainter::kDigitHeight - FramePainter::kSegment / 2},
    {FramePainter::kSegment / 2, 3 * FramePainter::kDigitHeight / 4},
    {FramePainter::kSegment / 2, FramePainter::kDigitHeight / 4},
    {FramePainter::kDigitWidth / 2, FramePainter::kDigitHeight / 2},
};

// Segment masks of 0..9, bit i = segment a + i.
constexpr uint8_t kDigitMasks[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Clips the rectangle to the plane, so parts outside it, including negative origins, are skipped
// rather than written.
void FillRect(const PlaneView& plane, int x, int y, int width, int height, uint8_t value) {
    for (int row = std::max(0, y); row < std::min(plane.height, y + height); ++row) {
        uint8_t* line = plane.data + static_cast<std::ptrdiff_t>(row) * plane.linesize;
        for (int col = std::max(0, x); col < std::min(plane.width, x + width); ++col) line[col] = value;
    }
}

// Cells are kDigitWidth + kDigitGap = 64 pixels apart, starting kPad inside the box, with digit 0
// leftmost.
int CellLeft(const PixelRect& box, int digit) {
    return box.x + kPad + digit * (FramePainter::kDigitWidth + FramePainter::kDigitGap);
}

// Mean of a 4x4 patch around (x, y), or -1 outside the plane.
int Sample(const ConstPlaneView& plane, int x, int y) {
    // The patch covers columns x-2..x+1 and rows y-2..y+1, and these bounds keep every read inside
    // the plane.
    if (x - 2 < 0 || y - 2 < 0 || x + 2 > plane.width || y + 2 > plane.height) return -1;
    int sum = 0;
    for (int row = y - 2; row < y + 2; ++row)
        for (int col = x - 2; col < x + 2; ++col)
            sum += plane.data[static_cast<std::ptrdiff_t>(row) * plane.linesize + col];
    return sum / 16;
}

}  // namespace

// With the class constants the box is 32 + 5*48 + 4*16 = 336 wide and 32 + 80 = 112 tall, set 32
// pixels right of channelLeft and 32 down.
PixelRect FramePainter::DigitArea(int channelLeft) {
    return {channelLeft + kMargin, kMargin, 2 * kPad + kDigits * kDigitWidth + (kDigits - 1) * kDigitGap,
            2 * kPad + kDigitHeight};
}

void FramePainter::Paint(const PlaneView& luma, const PlaneView& cb, const PlaneView& cr, int channelWidth,
                         int recording, uint32_t frameNumber) {
    // Two channels are used only when a positive channel width fits twice; otherwise one channel
    // spans the whole picture. A 1280-wide picture with channelWidth 640 gives two, and with 0 or
    // 800 gives one.
    const int channels = channelWidth > 0 && luma.width >= 2 * channelWidth ? 2 : 1;
    if (channels == 1) channelWidth = luma.width;
    for (int channel = 0; channel < channels; ++channel) {
        const int left = channel * channelWidth;
        // Background: diagonal bands on the first camera, horizontal stripes on the second, each
        // shifted and coloured by the recording number.
        for (int y = 0; y < luma.height; ++y) {
            uint8_t* line = luma.data + static_cast<std::ptrdiff_t>(y) * luma.linesize;
            for (int x = left; x < left + channelWidth; ++x) {
                // Channel 0 levels run 60..150 and channel 1 levels 90..170, changing every 32
                // pixels.
                line[x] = channel == 0 ? static_cast<uint8_t>(60 + ((x / 32 + y / 32 + recording) % 4) * 30)
                                       : static_cast<uint8_t>(90 + ((y / 32 + recording) % 3) * 40);
            }
        }
        // Hue steps 47 degrees per recording, and the second channel sits opposite the first. Cb
        // and Cr stay within 128 ± 60, with x halved for the half-width chroma planes. Recording
        // 0, channel 0 gives Cb 188, Cr 128.
        const double hue = (recording * 47.0 + channel * 180.0) * std::numbers::pi / 180.0;
        FillRect(cb, left / 2, 0, channelWidth / 2, cb.height,
                 static_cast<uint8_t>(128 + std::lround(60 * std::cos(hue))));
        FillRect(cr, left / 2, 0, channelWidth / 2, cr.height,
                 static_cast<uint8_t>(128 + std::lround(60 * std::sin(hue))));

        // A bar that moves with the frame number, below the digits, so the picture plays as video;
        // it stays inside its channel, filling a channel no wider than itself.
        const PixelRect box = DigitArea(left);
        // The bar starts 32 pixels below the box (y 176 with the constants above) and runs to the
        // bottom of the plane.
        const int barTop = box.y + box.height + 32;
        const int barWidth = std::min(kBarWidth, channelWidth);
        const int barTravel = channelWidth - barWidth;
        // The bar moves 16 pixels per frame and wraps within the channel; with channelWidth 640
        // the travel is 608, and frame 40 puts it at left + 32.
        const int barX =
            left +
            (barTravel > 0 ? static_cast<int>((frameNumber * 16u) % static_cast<uint32_t>(barTravel)) : 0);
        FillRect(luma, barX, barTop, barWidth, luma.height - barTop, kLight);

        FillRect(luma, box.x, box.y, box.width, box.height, kDark);
        // Neutral chroma under the box keeps it grey, so only luma carries the digits.
        FillRect(cb, box.x / 2, box.y, box.width / 2, box.height, 128);
        FillRect(cr, box.x / 2, box.y, box.width / 2, box.height, 128);
        uint32_t rest = frameNumber;
        // Digits are filled right to left from the low decimal places, which gives leading zeros:
        // 1234 draws 01234, and a number above 99999 shows only its low five digits.
        for (int digit = kDigits - 1; digit >= 0; --digit) {
            const uint8_t mask = kDigitMasks[rest % 10];
            rest /= 10;
            const int cellX = CellLeft(box, digit), cellY = box.y + kPad;
            for (int s = 0; s < 7; ++s)
                if (mask & (1u << s))
                    FillRect(luma, cellX + kSegments[s].x, cellY + kSegments[s].y, kSegments[s].width,
                             kSegments[s].height, kLight);
        }
    }
}

int64_t FramePainter::ReadFrameNumber(const ConstPlaneView& luma, int channelLeft) {
    const PixelRect box = DigitArea(channelLeft);
    // A box that does not fit the plane gives -1 before any sampling.
    if (box.x + box.width > luma.width || box.y + box.height > luma.height) return -1;
    // The box's corner must be dark, or this is not one of our pictures.
    const int corner = Sample(luma, box.x + kPad / 2, box.y + kPad / 2);
    // The corner sample lies kPad/2 inside the box, in the dark border; a mean above 64 is too
    // bright for kDark after coding.
    if (corner < 0 || corner > 64) return -1;
    int64_t number = 0;
    for (int digit = 0; digit < kDigits; ++digit) {
        const int cellX = CellLeft(box, digit), cellY = box.y + kPad;
        uint8_t mask = 0;
        for (int s = 0; s < 7; ++s) {
            const int value = Sample(luma, cellX + kProbes[s].x, cellY + kProbes[s].y);
            if (value < 0) return -1;
            // Above 170 is lit and 80 or below is dark; anything between fails the whole read
            // rather than guessing.
            if (value > 170)
                mask |= static_cast<uint8_t>(1u << s);
            else if (value > 80)
                return -1;  // neither on nor off
        }
        int found = -1;
        // The mask must equal one digit's mask exactly, so an extra or missing segment gives -1.
        for (int d = 0; d < 10; ++d)
            if (kDigitMasks[d] == mask) found = d;
        if (found < 0) return -1;
        // Digits are read left to right, so the result stays within 0..99999.
        number = number * 10 + found;
    }
    return number;
}

}  // namespace qrn::recsim
