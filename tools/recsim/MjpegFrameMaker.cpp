/*
 * Produces one JPEG per call in the recorder's frame shape. Open sets up a single-threaded
 * libavcodec MJPEG encoder with a fixed quantiser and the standard Huffman tables, and allocates
 * one reusable 4:2:2 frame. Make paints that frame with FramePainter, encodes it as an intra
 * picture and passes the packet to ToRecorderShape. That step rewrites the stream to start with
 * kPreamble and keeps only quantisation tables, frame headers, restart interval and scan. Make
 * returns an empty vector until Open has succeeded, and on any encoder or shape failure.
 */
#include "MjpegFrameMaker.h"

#include "FramePainter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace qrn::recsim {
namespace {

// The recorder's frames are of fixed quality; this quantiser keeps the digits crisp.
constexpr int kQuantiser = 3;

// Deleters so each libav object is released through its own free function when the Encoder goes
// away.
struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Markers with no length field (TEM and RST0..RST7 in the JPEG standard); meeting one among the
// header segments makes the stream unusable here.
bool IsStandaloneMarker(uint8_t marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// Segments kept from the encoder's header: quantisation tables, frame headers (other than the
// Huffman and arithmetic table markers that share their range) and the restart interval.
bool KeepSegment(uint8_t marker) {
    if (marker == 0xDB || marker == 0xDD) return true;
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

struct MjpegFrameMaker::Encoder {
    std::unique_ptr<AVCodecContext, CodecContextFree> context;
    std::unique_ptr<AVFrame, FrameFree> frame;
    std::unique_ptr<AVPacket, PacketFree> packet;
    // Width of one painted channel, width / channels, passed to FramePainter::Paint on every
    // frame.
    int channelWidth = 0;
    int64_t pts = 0;  // the encoder wants increasing timestamps, whatever the frame shows
};

MjpegFrameMaker::MjpegFrameMaker() = default;
MjpegFrameMaker::~MjpegFrameMaker() = default;

bool MjpegFrameMaker::IsOpen() const {
    return m_encoder != nullptr;
}

bool MjpegFrameMaker::Open(int width, int height, int channels, std::string* error) {
    // Any previous encoder is dropped first, so a failed Open leaves the maker closed.
    m_encoder.reset();
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Widths must be multiples of 32 and heights of 16; with two channels each channel is then a
    // multiple of 16 wide, so 1280 gives two 640-pixel channels.
    if (width <= 0 || height <= 0 || width % 32 != 0 || height % 16 != 0 || (channels != 1 && channels != 2))
        return fail("unsupported picture size " + std::to_string(width) + "x" + std::to_string(height));
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr) return fail("libavcodec has no MJPEG encoder");
    auto encoder = std::make_unique<Encoder>();
    encoder->context.reset(avcodec_alloc_context3(codec));
    encoder->frame.reset(av_frame_alloc());
    encoder->packet.reset(av_packet_alloc());
    if (!encoder->context || !encoder->frame || !encoder->packet) return fail("out of memory");
    AVCodecContext* context = encoder->context.get();
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUVJ422P;
    context->time_base = AVRational{1, 30};
    // QSCALE with global_quality fixes the quantiser at kQuantiser instead of aiming at a bitrate;
    // Make sets the same quality on every frame as well.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * kQuantiser;
    context->thread_count = 1;
    // The recorder's frames carry no Huffman tables: they must be coded with the standard ones.
    if (av_opt_set(context->priv_data, "huffman", "default", 0) < 0)
        return fail("cannot select the standard Huffman tables");
    // Options must be set before avcodec_open2; the frame is sized afterwards, with its own
    // buffers in the same pixel format.
    if (avcodec_open2(context, codec, nullptr) < 0) return fail("cannot open the MJPEG encoder");
    AVFrame* frame = encoder->frame.get();
    frame->format = context->pix_fmt;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) return fail("out of memory");
    encoder->channelWidth = width / channels;
    // Only a fully opened encoder is stored, which is what IsOpen tests.
    m_encoder = std::move(encoder);
    return true;
}

std::vector<uint8_t> MjpegFrameMaker::Make(int recording, uint32_t frameNumber) {
    if (!m_encoder) return {};
    AVCodecContext* context = m_encoder->context.get();
    AVFrame* frame = m_encoder->frame.get();
    // The frame is reused across calls and may still be referenced by the encoder, so it is made
    // writable before painting.
    if (av_frame_make_writable(frame) < 0) return {};
    const PlaneView luma{frame->data[0], frame->linesize[0], frame->width, frame->height};
    // Chroma planes are half width and full height, matching the YUVJ422P format set in Open.
    const PlaneView cb{frame->data[1], frame->linesize[1], frame->width / 2, frame->height};
    const PlaneView cr{frame->data[2], frame->linesize[2], frame->width / 2, frame->height};
    FramePainter::Paint(luma, cb, cr, m_encoder->channelWidth, recording, frameNumber);
    // pts counts calls, not frameNumber, so repeated or out-of-order frame numbers still give
    // increasing timestamps.
    frame->pts = m_encoder->pts++;
    frame->quality = context->global_quality;
    frame->pict_type = AV_PICTURE_TYPE_I;
    // One frame in, one packet out: if no packet is ready at once, Make returns empty.
    if (avcodec_send_frame(context, frame) < 0) return {};
    AVPacket* packet = m_encoder->packet.get();
    if (avcodec_receive_packet(context, packet) < 0) return {};
    // The shaped copy is made before the packet is unreferenced, since the span points into the
    // packet's data.
    std::vector<uint8_t> shaped = ToRecorderShape({packet->data, static_cast<std::size_t>(packet->size)});
    av_packet_unref(packet);
    return shaped;
}

std::vector<uint8_t> MjpegFrameMaker::ToRecorderShape(std::span<const uint8_t> jpeg) {
    const std::size_t size = jpeg.size();
    // The input must begin with SOI and end with EOI; anything else gives an empty result.
    if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[size - 2] != 0xFF || jpeg[size - 1] != 0xD9)
        return {};
    std::vector<uint8_t> out(std::begin(kPreamble), std::end(kPreamble));
    // Parsing starts after SOI, and each step must land on a 0xFF marker byte.
    std::size_t at = 2;
    bool sawFrameHeader = false;
    while (true) {
        if (at + 2 > size || jpeg[at] != 0xFF) return {};
        while (at + 1 < size && jpeg[at + 1] == 0xFF) ++at;  // fill bytes
        if (at + 2 > size) return {};
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xDA) {  // start of scan: the rest is the scan and EOI
            if (!sawFrameHeader) return {};
            // Everything from SOS to the end, scan data and EOI, is copied as it is.
            out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
            break;
        }
        // SOI, EOI or a standalone marker before the scan ends parsing with an empty result.
        if (IsStandaloneMarker(marker) || marker == 0xD8 || marker == 0xD9) return {};
        if (at + 4 > size) return {};
        // The big-endian length counts its own two bytes but not the marker, so a DQT with length
        // 67 spans 69 bytes from `at`.
        const std::size_t length = (static_cast<std::size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (length < 2 || at + 2 + length > size) return {};
        if (KeepSegment(marker)) {
            // Only frame headers set sawFrameHeader, so a stream with tables but no frame header
            // is rejected at SOS.
            if (marker != 0xDB && marker != 0xDD) sawFrameHeader = true;
            out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                       jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        }
        // Dropped segments such as APPn, COM and DHT are stepped over by the same length.
        at += 2 + length;
    }
    // A marker may be preceded by fill bytes: one before EOI makes the length even.
    if (out.size() % 2 != 0) out.insert(out.end() - 2, 0xFF);
    return out;
}

}  // namespace qrn::recsim
