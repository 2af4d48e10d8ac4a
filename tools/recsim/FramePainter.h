#pragma once
// Draws the simulator's video pictures: a background that differs by recording and camera
// channel, and the frame number in large seven-segment digits so that a decoded frame can be
// recognised again (ReadFrameNumber reads the digits back from a decoded picture).
#include <cstdint>

namespace qrn::recsim {

// One 8-bit plane of a picture (luma, or a chroma plane).
struct PlaneView {
    uint8_t* data = nullptr;
    int linesize = 0;
    int width = 0;
    int height = 0;
};

struct ConstPlaneView {
    const uint8_t* data = nullptr;
    int linesize = 0;
    int width = 0;
    int height = 0;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class FramePainter {
public:
    static constexpr int kDigits = 5;  // frame numbers are drawn with leading zeros, 0..99999
    // Digit cell geometry in luma pixels; on 16-pixel boundaries so that JPEG blocks of the
    // digits never mix with the background.
    static constexpr int kDigitWidth = 48;
    static constexpr int kDigitHeight = 80;
    static constexpr int kDigitGap = 16;
    static constexpr int kSegment = 12;  // bar thickness
    static constexpr int kMargin = 32;   // from the channel's top-left corner

    // The box that holds the frame number of a channel whose left edge is at `channelLeft`.
    static PixelRect DigitArea(int channelLeft);

    // Paints a 4:2:2 picture (chroma planes half the luma width, full height). A picture whose
    // width is twice its channel width holds two channels side by side, each with its own
    // background and its own copy of the frame number.
    static void Paint(const PlaneView& luma, const PlaneView& cb, const PlaneView& cr, int channelWidth,
                      int recording, uint32_t frameNumber);

    // Reads the frame number drawn in the channel at `channelLeft`; -1 when the digits cannot be
    // read (no picture of ours, or too damaged).
    static int64_t ReadFrameNumber(const ConstPlaneView& luma, int channelLeft);
};

}  // namespace qrn::recsim
