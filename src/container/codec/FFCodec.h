#pragma once
// The Motion-JPEG decoder and encoder pair that turns a recorded frame into another JPEG: the
// snapshot of the picture on screen and the one-channel backup of a two-channel recording. One
// object serves one job on the thread that made it; two objects may run at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

struct SwsContext;

namespace qrn {

// Which part of a decoded frame is re-encoded: all of it, or one camera channel of a
// two-channel frame (two pictures side by side).
enum class ChannelHalf { kWhole, kLeft, kRight };

// Result of FFCodec::ReencodeFrame: the step that failed, so that each caller can report it
// with its own text.
enum class ReencodeResult {
    kOk = 0,
    kInitDecoderFailed,
    kOpenDecoderFailed,
    kDecodeFailed,
    kCropFailed,
    kInitEncoderFailed,
    kOpenEncoderFailed,
    kEncodeFailed,
};

// Whether a JPEG frame still holds its end-of-image marker (trailing padding allowed). The
// Motion-JPEG decoder "decodes" a frame cut short without an error, as a partly grey picture.
bool HasEndOfImage(const uint8_t* data, std::size_t size);

class FFCodec {
public:
    // Encoder configuration shared by the snapshot and the backup.
    static constexpr AVPixelFormat kEncoderPixelFormat = AV_PIX_FMT_YUVJ422P;
    static constexpr int kEncoderGopSize = 12;
    static constexpr AVRational kEncoderTimeBase = {33333, 1000000};
    static constexpr int kEncoderBitsPerCodedSample = 24;
    static constexpr int kEncoderGlobalQuality = 32767;
    static constexpr int kEncoderQuantiser = 1;  // both minimum and maximum

    FFCodec();
    ~FFCodec();
    FFCodec(const FFCodec&) = delete;
    FFCodec& operator=(const FFCodec&) = delete;

    // --- Decoder half ---

    // Releases a previous decoder and allocates a new context. Only the Motion-JPEG id is
    // taken (use the named id: in this libavcodec the number 8 is a different codec).
    // Returns the context for the caller to adjust (width and height stay 0), or null.
    AVCodecContext* InitFFDecoder(AVCodecID codecId = AV_CODEC_ID_MJPEG);
    // 0 on success, -1 on failure.
    int OpenFFDecoder();
    // Decodes one whole frame: a recorded frame (SOI and an 18-byte APP0, no Huffman tables)
    // or a complete JPEG. A frame without its end-of-image marker is refused: the decoder would
    // fill the missing part with grey and report success. The data is copied, so it needs no
    // padding. Returns the picture, valid until the next DecodeVideo or InitFFDecoder, or null.
    AVFrame* DecodeVideo(const uint8_t* data, std::size_t size);
    // A descriptor of `frame` without its first `top` rows and `left` columns, sharing the
    // frame's planes; valid until the next CropPicture or InitFFDecoder. Null when nothing of
    // the picture would remain.
    AVFrame* CropPicture(const AVFrame* frame, int top, int left);
    // Chooses the quickest of libavcodec's accurate inverse DCTs for a Motion-JPEG decoder that
    // is not open yet; every decoder of recorder frames uses it.
    static void ChooseInverseDct(AVCodecContext* decoder);

    // --- Encoder half ---

    // Releases a previous encoder and allocates a new context for the caller to configure
    // (ConfigureEncoder), or null. Only the Motion-JPEG id is taken.
    AVCodecContext* InitFFEncoder(AVCodecID codecId = AV_CODEC_ID_MJPEG);
    // Sets the configuration of the snapshot and the backup on a context from InitFFEncoder.
    static void ConfigureEncoder(AVCodecContext* context, int width, int height);
    // 0 on success, -1 on failure.
    int OpenFFEncoder();
    // Encodes the top-left width x height of `picture` (the size the encoder was opened with),
    // taking the picture's type and timestamp; timestamps must increase from call to call. A
    // picture in another pixel format is converted first. Returns the JPEG's size in bytes, or
    // -1 when the encoder is not open, the picture is smaller than the encoder's size, encoding
    // fails or the JPEG does not fit in `capacity` bytes.
    int EncodeVideo(const AVFrame* picture, uint8_t* buffer, int capacity);

    // Decodes a recorded frame, keeps the whole picture or one channel half (the left or the
    // right half of the width) and encodes it with the configuration above into `jpeg`.
    // Sets up the decoder on first use and the encoder whenever the kept picture's size
    // changes; timestamps count up from 0 per encoder set-up.
    ReencodeResult ReencodeFrame(const uint8_t* data, std::size_t size, ChannelHalf half,
                                 std::vector<uint8_t>& jpeg);

private:
    struct ContextDeleter {
        void operator()(AVCodecContext* context) const;
    };
    struct FrameDeleter {
        void operator()(AVFrame* frame) const;
    };
    struct PacketDeleter {
        void operator()(AVPacket* packet) const;
    };
    struct ScalerDeleter {
        void operator()(SwsContext* scaler) const;
    };
    using ContextPtr = std::unique_ptr<AVCodecContext, ContextDeleter>;
    using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
    using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

    void ReleaseDecoder();
    void ReleaseEncoder();
    // Converts the top-left encoder-sized part of `picture` into m_encoderFrame.
    bool ConvertForEncoder(const AVFrame* picture);
    // Encodes into m_outputPacket; false on failure.
    bool EncodeToPacket(const AVFrame* picture);

    // Decoder half.
    ContextPtr m_decoder;
    FramePtr m_decodedFrame;
    FramePtr m_cropFrame;
    PacketPtr m_inputPacket;
    bool m_decoderOpened = false;

    // Encoder half.
    ContextPtr m_encoder;
    FramePtr m_encoderFrame;  // the picture in the encoder's format when a conversion is needed
    FramePtr m_workFrame;     // what is handed to the encoder
    PacketPtr m_outputPacket;
    std::unique_ptr<SwsContext, ScalerDeleter> m_scaler;
    bool m_encoderOpened = false;
    int64_t m_nextTimestamp = 0;  // ReencodeFrame's frame counter
};

}  // namespace qrn
