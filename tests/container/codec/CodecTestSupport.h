#pragma once
// Helpers of the codec tests: real Motion-JPEG frames made by the ffmpeg tool, cut into the
// shape the recorder writes, decoded by the ffmpeg tool for comparison, and plane statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "TestSupport.h"

namespace qrn::test {

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool FileExists(const std::string& path) {
    return std::ifstream(path).good();
}

// Runs a command of the ffmpeg tools; fails the test with its error output when it fails.
inline bool RunTool(const std::string& commandLine) {
    const CommandResult result = RunCommand(commandLine);
    EXPECT_EQ(result.exitCode, 0) << commandLine << "\n" << result.err;
    return result.exitCode == 0;
}

// A 1280x480 two-channel JPEG (one pixel format) whose halves differ: a moving test pattern on
// the left, a flat yellow-green on the right. Huffman tables are the standard ones, as the
// recorder's are. `width` 640 gives the test pattern alone (a one-channel frame).
inline std::vector<uint8_t> MakeTestJpeg(const TempDir& dir, const std::string& pixelFormat,
                                         int width = 1280) {
    const std::string path = dir.File("source-" + pixelFormat + "-" + std::to_string(width) + ".jpg");
    std::string inputs = "-f lavfi -i testsrc2=s=640x480 ";
    if (width == 1280) inputs += "-f lavfi -i color=c=0xE0F020:s=640x480 -filter_complex \"[0][1]hstack\" ";
    if (!RunTool("ffmpeg -nostdin -v error -y " + inputs + "-frames:v 1 -c:v mjpeg -huffman default -q:v 2 " +
                 "-pix_fmt " + pixelFormat + " -f mjpeg " + path))
        return {};
    return ReadFileBytes(path);
}

// The JPEG segments before the scan: marker -> payloads (without marker and length).
inline std::multimap<uint8_t, std::vector<uint8_t>> JpegSegments(const std::vector<uint8_t>& jpeg) {
    std::multimap<uint8_t, std::vector<uint8_t>> segments;
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const uint8_t marker = jpeg[i + 1];
        const std::size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
        if (length < 2 || i + 2 + length > jpeg.size()) break;
        segments.emplace(marker, std::vector<uint8_t>(jpeg.begin() + i + 4, jpeg.begin() + i + 2 + length));
        if (marker == 0xDA) break;
        i += 2 + length;
    }
    return segments;
}

// SOI and the 18-byte APP0 segment the recorder puts in front of every frame.
inline const std::vector<uint8_t>& RecorderFrameStart() {
    static const std::vector<uint8_t> start = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                               0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    return start;
}

// The frame as the recorder writes it: SOI, its APP0, then only the quantisation tables, the
// frame header, restart interval and the scan (no Huffman tables, no other segment).
inline std::vector<uint8_t> ToRecorderFrame(const std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> frame = RecorderFrameStart();
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const uint8_t marker = jpeg[i + 1];
        const std::size_t end = i + 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
        if (marker == 0xDA) {
            frame.insert(frame.end(), jpeg.begin() + i, jpeg.end());
            return frame;
        }
        if (marker == 0xDB || marker == 0xC0 || marker == 0xDD)
            frame.insert(frame.end(), jpeg.begin() + i, jpeg.begin() + end);
        i = end;
    }
    ADD_FAILURE() << "no scan in the JPEG";
    return {};
}

// The planes of a picture packed as the ffmpeg tool writes raw video (no row padding).
inline std::vector<uint8_t> PackedPlanes(const AVFrame* frame) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const int size = av_image_get_buffer_size(format, frame->width, frame->height, 1);
    if (size <= 0) return {};
    std::vector<uint8_t> packed(static_cast<std::size_t>(size));
    av_image_copy_to_buffer(packed.data(), size, frame->data, frame->linesize, format, frame->width,
                            frame->height, 1);
    return packed;
}

// What the ffmpeg tool decodes a JPEG file into, in the decoder's own pixel format.
// `inverseDct` is a decoder's idct_algo, given to ffmpeg as its -idct option when it is not the
// default.
inline std::vector<uint8_t> DecodeWithFfmpeg(const TempDir& dir, const std::string& jpegPath,
                                             const std::string& pixelFormat, int inverseDct = FF_IDCT_AUTO) {
    const std::string raw = dir.File("decoded.raw");
    std::string decoderOptions;
    if (inverseDct == FF_IDCT_XVID)
        decoderOptions = "-idct xvid ";
    else if (inverseDct != FF_IDCT_AUTO)
        ADD_FAILURE() << "no ffmpeg name for inverse DCT " << inverseDct;
    if (!RunTool("ffmpeg -nostdin -v error -y " + decoderOptions + "-i " + jpegPath +
                 " -f rawvideo -pix_fmt " + pixelFormat + " " + raw))
        return {};
    return ReadFileBytes(raw);
}

// Mean of one plane over a rectangle given in luma pixels.
inline double PlaneMean(const AVFrame* frame, int plane, int left, int top, int width, int height) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    const int shiftX = plane == 0 ? 0 : desc->log2_chroma_w, shiftY = plane == 0 ? 0 : desc->log2_chroma_h;
    const int x0 = left >> shiftX, y0 = top >> shiftY, w = width >> shiftX, h = height >> shiftY;
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) sum += frame->data[plane][y * frame->linesize[plane] + x];
    return sum / (static_cast<double>(w) * h);
}

// Mean absolute difference of the luma of `a` (whole) and of `b` from column `bLeft` on.
inline double LumaMeanAbsoluteDifference(const AVFrame* a, const AVFrame* b, int bLeft) {
    double sum = 0;
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x)
            sum += std::abs(a->data[0][y * a->linesize[0] + x] - b->data[0][y * b->linesize[0] + bLeft + x]);
    return sum / (static_cast<double>(a->width) * a->height);
}

}  // namespace qrn::test
