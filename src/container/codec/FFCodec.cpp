/*
 * Wraps libavcodec's MJPEG decoder and encoder and libswscale to decode a recorder JPEG frame,
 * optionally crop it to one half, and encode the result back to JPEG. Decoder and encoder are each
 * set up by an Init call, optional configuration and an Open call, and each owns its frames and
 * packet through unique pointers with libav deleters. The decoded and cropped frames are reused
 * and stay valid only until the next decode or crop. The encoded packet waits in m_outputPacket
 * until the caller copies it out. ReencodeFrame drives the whole path and reopens the encoder only
 * when the picture size changes.
 */
#include "container/codec/FFCodec.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "container/reader/MediaFormats.h"

namespace qrn {
namespace {

// libavcodec's own messages are demoted to debug level: this wrapper prints nothing, its
// callers report the failing step.
constexpr int kQuietLogOffset = AV_LOG_DEBUG - AV_LOG_ERROR;

// The JPEG pixel formats are the plain ones at full range; the scaler takes them that way.
AVPixelFormat PlainFormat(AVPixelFormat format, bool* fullRange) {
    *fullRange = true;
    // GRAY8 has no J variant but is still taken as full range; every format not listed is reported
    // as limited range.
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            return AV_PIX_FMT_YUV411P;
        case AV_PIX_FMT_GRAY8:
            return format;
        default:
            *fullRange = false;
            return format;
    }
}

}  // namespace

bool HasEndOfImage(const uint8_t* data, std::size_t size) {
    // Scans backward, so an end-of-image marker anywhere in the buffer passes; a buffer shorter
    // than two bytes never enters the loop. Example: a buffer ending FF D9 00 00 matches at the
    // third step.
    for (std::size_t i = size; i >= 2; --i) {
        if (data[i - 2] == 0xFF && data[i - 1] == 0xD9) return true;
    }
    return false;
}

void FFCodec::ContextDeleter::operator()(AVCodecContext* context) const {
    avcodec_free_context(&context);
}
void FFCodec::FrameDeleter::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}
void FFCodec::PacketDeleter::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}
void FFCodec::ScalerDeleter::operator()(SwsContext* scaler) const {
    sws_freeContext(scaler);
}

FFCodec::FFCodec() = default;

FFCodec::~FFCodec() {
    ReleaseDecoder();
    ReleaseEncoder();
}

void FFCodec::ReleaseDecoder() {
    m_cropFrame.reset();
    m_decodedFrame.reset();
    m_inputPacket.reset();
    m_decoder.reset();  // avcodec_free_context closes an opened context
    m_decoderOpened = false;
}

void FFCodec::ReleaseEncoder() {
    m_workFrame.reset();
    m_encoderFrame.reset();
    m_outputPacket.reset();
    m_scaler.reset();
    m_encoder.reset();
    m_encoderOpened = false;
    // A reopened encoder numbers its frames from 0 again.
    m_nextTimestamp = 0;
}

AVCodecContext* FFCodec::InitFFDecoder(AVCodecID codecId) {
    ReleaseDecoder();
    // Any codec but MJPEG gets no decoder, and the previous one is already released.
    if (codecId != AV_CODEC_ID_MJPEG) return nullptr;
    const AVCodec* codec = avcodec_find_decoder(codecId);
    if (codec == nullptr) return nullptr;
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder) return nullptr;
    m_decoder->log_level_offset = kQuietLogOffset;
    // A corrupt frame header must not make the decoder allocate beyond any recorder picture.
    m_decoder->max_pixels = static_cast<int64_t>(kMaxPictureSide) * kMaxPictureSide;
    ChooseInverseDct(m_decoder.get());
    return m_decoder.get();
}

void FFCodec::ChooseInverseDct(AVCodecContext* decoder) {
#if defined(__x86_64__) || defined(__i386__)
    // libavcodec's default inverse DCT is the slower half of decoding a recorder frame on x86;
    // its SSE2 integer one from the MPEG-4 decoders differs from it by at most one level in a
    // pixel and decodes a frame in about 60 % of the time.
    if (decoder != nullptr) decoder->idct_algo = FF_IDCT_XVID;
#else
    (void)decoder;
#endif
}

int FFCodec::OpenFFDecoder() {
    if (!m_decoder || m_decoderOpened) return -1;
    if (avcodec_open2(m_decoder.get(), m_decoder->codec, nullptr) < 0) return -1;
    m_decodedFrame.reset(av_frame_alloc());
    m_cropFrame.reset(av_frame_alloc());
    m_inputPacket.reset(av_packet_alloc());
    if (!m_decodedFrame || !m_cropFrame || !m_inputPacket) return -1;
    m_decoderOpened = true;
    return 0;
}

AVFrame* FFCodec::DecodeVideo(const uint8_t* data, std::size_t size) {
    if (!m_decoderOpened || data == nullptr || size < 4) return nullptr;
    // The cap keeps size plus padding within int, the size type av_new_packet takes.
    if (size > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return nullptr;
    if (!HasEndOfImage(data, size)) return nullptr;

    // The decoder reads ahead into zeroed padding that the caller's buffer need not have.
    av_packet_unref(m_inputPacket.get());
    // av_new_packet allocates the size plus zeroed padding, which is why the data is copied rather
    // than referenced.
    if (av_new_packet(m_inputPacket.get(), static_cast<int>(size)) < 0) return nullptr;
    std::memcpy(m_inputPacket->data, data, size);

    av_frame_unref(m_cropFrame.get());  // it may share the planes about to be replaced
    av_frame_unref(m_decodedFrame.get());
    // One packet gives one picture here: the frame is received right after sending, and an error
    // from either call fails the decode.
    const int sent = avcodec_send_packet(m_decoder.get(), m_inputPacket.get());
    av_packet_unref(m_inputPacket.get());
    if (sent < 0) return nullptr;
    if (avcodec_receive_frame(m_decoder.get(), m_decodedFrame.get()) < 0) return nullptr;
    if (m_decodedFrame->width <= 0 || m_decodedFrame->height <= 0) return nullptr;
    // The frame belongs to this object and is overwritten by the next decode.
    return m_decodedFrame.get();
}

AVFrame* FFCodec::CropPicture(const AVFrame* frame, int top, int left) {
    if (!m_decoderOpened || frame == nullptr || frame->data[0] == nullptr) return nullptr;
    // Only top and left offsets are taken; the crop keeps everything right of left and below top,
    // giving width - left by height - top.
    if (top < 0 || left < 0 || top >= frame->height || left >= frame->width) return nullptr;
    av_frame_unref(m_cropFrame.get());
    // The crop references the decoded planes instead of copying them.
    if (av_frame_ref(m_cropFrame.get(), frame) < 0) return nullptr;
    m_cropFrame->crop_top = static_cast<size_t>(top);
    m_cropFrame->crop_left = static_cast<size_t>(left);
    m_cropFrame->crop_bottom = 0;
    m_cropFrame->crop_right = 0;
    // The unaligned flag lets the plane pointers move by any number of pixels, so an odd left
    // offset is applied exactly rather than reduced for alignment.
    if (av_frame_apply_cropping(m_cropFrame.get(), AV_FRAME_CROP_UNALIGNED) < 0) {
        av_frame_unref(m_cropFrame.get());
        return nullptr;
    }
    return m_cropFrame.get();
}

AVCodecContext* FFCodec::InitFFEncoder(AVCodecID codecId) {
    ReleaseEncoder();
    if (codecId != AV_CODEC_ID_MJPEG) return nullptr;
    const AVCodec* codec = avcodec_find_encoder(codecId);
    if (codec == nullptr) return nullptr;
    m_encoder.reset(avcodec_alloc_context3(codec));
    if (!m_encoder) return nullptr;
    m_encoder->log_level_offset = kQuietLogOffset;
    return m_encoder.get();
}

void FFCodec::ConfigureEncoder(AVCodecContext* context, int width, int height) {
    context->codec_type = AVMEDIA_TYPE_VIDEO;
    context->codec_id = AV_CODEC_ID_MJPEG;
    context->bit_rate = 0;
    // The fixed-quantiser flag with qmin equal to qmax gives every frame one quantiser and no
    // bit-rate target.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->width = width;
    context->height = height;
    context->pix_fmt = kEncoderPixelFormat;
    context->gop_size = kEncoderGopSize;
    context->time_base = kEncoderTimeBase;
    context->bits_per_coded_sample = kEncoderBitsPerCodedSample;
    context->global_quality = kEncoderGlobalQuality;
    context->qmin = kEncoderQuantiser;
    context->qmax = kEncoderQuantiser;
}

int FFCodec::OpenFFEncoder() {
    if (!m_encoder || m_encoderOpened) return -1;
    if (m_encoder->width <= 0 || m_encoder->height <= 0) return -1;
    if (avcodec_open2(m_encoder.get(), m_encoder->codec, nullptr) < 0) return -1;
    m_encoderFrame.reset(av_frame_alloc());
    m_workFrame.reset(av_frame_alloc());
    m_outputPacket.reset(av_packet_alloc());
    if (!m_encoderFrame || !m_workFrame || !m_outputPacket) return -1;
    m_encoderFrame->format = m_encoder->pix_fmt;
    m_encoderFrame->width = m_encoder->width;
    m_encoderFrame->height = m_encoder->height;
    // This frame, at the encoder's size and format, is the scaler's destination when a picture
    // needs converting.
    if (av_frame_get_buffer(m_encoderFrame.get(), 0) < 0) return -1;
    m_encoderOpened = true;
    return 0;
}

bool FFCodec::ConvertForEncoder(const AVFrame* picture) {
    const int width = m_encoder->width, height = m_encoder->height;
    bool sourceFull = false, targetFull = false;
    const AVPixelFormat source = PlainFormat(static_cast<AVPixelFormat>(picture->format), &sourceFull);
    const AVPixelFormat target = PlainFormat(m_encoder->pix_fmt, &targetFull);
    if (av_pix_fmt_desc_get(source) == nullptr) return false;
    // Releasing into sws_getCachedContext hands it ownership: it returns the old scaler if the
    // parameters are unchanged, or frees it and makes a new one, and m_scaler owns the result
    // again.
    SwsContext* scaler = sws_getCachedContext(m_scaler.release(), width, height, source, width, height,
                                              target, SWS_BICUBIC, nullptr, nullptr, nullptr);
    m_scaler.reset(scaler);
    if (scaler == nullptr) return false;
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    // Range flags come from PlainFormat, so J formats convert as full range; brightness 0 with
    // contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point, leave the picture
    // otherwise unchanged.
    sws_setColorspaceDetails(scaler, coefficients, sourceFull ? 1 : 0, coefficients, targetFull ? 1 : 0, 0,
                             1 << 16, 1 << 16);
    // The encoder may still hold the previous picture.
    if (av_frame_make_writable(m_encoderFrame.get()) < 0) return false;
    // Only the encoder's width and height are scaled from the picture, which is how a wider crop
    // yields its left part.
    const int rows = sws_scale(scaler, picture->data, picture->linesize, 0, height, m_encoderFrame->data,
                               m_encoderFrame->linesize);
    return rows == height;
}

bool FFCodec::EncodeToPacket(const AVFrame* picture) {
    if (!m_encoderOpened || picture == nullptr || picture->data[0] == nullptr) return false;
    // Only the top-left part of the encoder's size is taken; a smaller picture would be read past its end.
    if (picture->width < m_encoder->width || picture->height < m_encoder->height) return false;

    av_frame_unref(m_workFrame.get());
    // A picture already in the encoder's format is referenced as it is; others are converted into
    // m_encoderFrame, which is referenced instead and given the picture's properties.
    if (picture->format == m_encoder->pix_fmt) {
        if (av_frame_ref(m_workFrame.get(), picture) < 0) return false;
    } else {
        if (!ConvertForEncoder(picture)) return false;
        if (av_frame_ref(m_workFrame.get(), m_encoderFrame.get()) < 0) return false;
        if (av_frame_copy_props(m_workFrame.get(), picture) < 0) return false;
    }
    // Shrinking the work frame to the encoder's size makes the encoder take the top-left part of a
    // larger picture.
    m_workFrame->width = m_encoder->width;
    m_workFrame->height = m_encoder->height;
    m_workFrame->pict_type = picture->pict_type;
    m_workFrame->pts = picture->pts;
    // With the fixed-quantiser flag the encoder takes each frame's own quality.
    m_workFrame->quality = m_encoder->global_quality;

    const int sent = avcodec_send_frame(m_encoder.get(), m_workFrame.get());
    av_frame_unref(m_workFrame.get());
    if (sent < 0) return false;
    av_packet_unref(m_outputPacket.get());
    // The packet stays in m_outputPacket for the caller; an empty packet counts as failure.
    return avcodec_receive_packet(m_encoder.get(), m_outputPacket.get()) >= 0 && m_outputPacket->size > 0;
}

int FFCodec::EncodeVideo(const AVFrame* picture, uint8_t* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return -1;
    if (!EncodeToPacket(picture)) return -1;
    const int size = m_outputPacket->size;
    // A packet larger than capacity is dropped and -1 returned, as for a failed encode.
    const bool fits = size <= capacity;
    if (fits) std::memcpy(buffer, m_outputPacket->data, static_cast<std::size_t>(size));
    av_packet_unref(m_outputPacket.get());
    return fits ? size : -1;
}

ReencodeResult FFCodec::ReencodeFrame(const uint8_t* data, std::size_t size, ChannelHalf half,
                                      std::vector<uint8_t>& jpeg) {
    jpeg.clear();
    if (!m_decoderOpened) {
        if (InitFFDecoder(AV_CODEC_ID_MJPEG) == nullptr) return ReencodeResult::kInitDecoderFailed;
        if (OpenFFDecoder() != 0) return ReencodeResult::kOpenDecoderFailed;
    }
    const AVFrame* decoded = DecodeVideo(data, size);
    if (decoded == nullptr) return ReencodeResult::kDecodeFailed;

    // Example: a 2560 by 720 frame gives 1280 by 720 for either half; the right half crops 1280
    // columns from the left, while the left half keeps the whole frame and the encoder takes its
    // first 1280 columns.
    const int width = half == ChannelHalf::kWhole ? decoded->width : decoded->width / 2;
    const int height = decoded->height;
    AVFrame* picture = CropPicture(decoded, 0, half == ChannelHalf::kRight ? width : 0);
    // A frame one pixel wide gives a half of width 0, refused here.
    if (picture == nullptr || width <= 0) return ReencodeResult::kCropFailed;

    // The encoder is rebuilt only for the first picture or a size change, so successive frames of
    // one size reuse it.
    if (!m_encoderOpened || m_encoder->width != width || m_encoder->height != height) {
        AVCodecContext* context = InitFFEncoder(AV_CODEC_ID_MJPEG);
        if (context == nullptr) return ReencodeResult::kInitEncoderFailed;
        ConfigureEncoder(context, width, height);
        if (OpenFFEncoder() != 0) return ReencodeResult::kOpenEncoderFailed;
    }
    picture->pict_type = AV_PICTURE_TYPE_I;
    picture->pts = m_nextTimestamp++;
    if (!EncodeToPacket(picture)) return ReencodeResult::kEncodeFailed;
    jpeg.assign(m_outputPacket->data, m_outputPacket->data + m_outputPacket->size);
    av_packet_unref(m_outputPacket.get());
    return ReencodeResult::kOk;
}

}  // namespace qrn
