/*
 * Decodes MJPEG frames handed over as FrameDescriptors and scales them with libswscale into a
 * VideoSurface back buffer as BGRA. It then draws the snapshot banner and speed text and presents
 * the shown part to the window. Prepare must open the decoder before Render can show anything.
 * Render and Repaint run under m_lock. Render keeps the last descriptor so Repaint can render it
 * again; with no kept frame, Repaint presents the back buffer as it stands. The scaler is rebuilt
 * only when the picture size or format, the client or screen rectangle, or the full-screen state
 * changes, or when the host's refresh counter is non-zero.
 */
#include "playback/video/CVideoCtx.h"

#include <any>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "base/Notification.h"
#include "container/codec/FFCodec.h"
#include "container/sidedata/GpsValEntry.h"
#include "playback/PlaybackTrace.h"

namespace qrn {
namespace {

// Enters the CCritSecs on construction and leaves it on destruction, so every return in Prepare,
// Render and ClearKeptFrame releases the section.
class SectionGuard {
public:
    explicit SectionGuard(CCritSecs& section) : m_section(section) { m_section.Enter(); }
    ~SectionGuard() { m_section.Leave(); }
    SectionGuard(const SectionGuard&) = delete;
    SectionGuard& operator=(const SectionGuard&) = delete;

private:
    CCritSecs& m_section;
};

// Marks the lock's holder as rendering for the length of a Render.
class RenderingMark {
public:
    // Sets the flag for the mark's lifetime; Repaint answers kBusy while it is set, and Repaint's
    // own re-render sets it too.
    explicit RenderingMark(bool& flag) : m_flag(flag) { m_flag = true; }
    ~RenderingMark() { m_flag = false; }
    RenderingMark(const RenderingMark&) = delete;
    RenderingMark& operator=(const RenderingMark&) = delete;

private:
    bool& m_flag;
};

// The scaler's input format: the JPEG ("J") formats are given as their plain twins with the
// full range set on the scaler, which avoids libswscale's deprecated-format path.
struct ScalerInput {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool fullRange = false;
};

// Example: a YUVJ422P picture gives YUV422P with full range; a YUV420P picture keeps its format
// and is full range only when its color_range says JPEG.
ScalerInput ScalerInputFor(const AVFrame& picture) {
    const auto format = static_cast<AVPixelFormat>(picture.format);
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            return {AV_PIX_FMT_YUV420P, true};
        case AV_PIX_FMT_YUVJ422P:
            return {AV_PIX_FMT_YUV422P, true};
        case AV_PIX_FMT_YUVJ444P:
            return {AV_PIX_FMT_YUV444P, true};
        case AV_PIX_FMT_YUVJ440P:
            return {AV_PIX_FMT_YUV440P, true};
        case AV_PIX_FMT_YUVJ411P:
            return {AV_PIX_FMT_YUV411P, true};
        default:
            return {format, picture.color_range == AVCOL_RANGE_JPEG};
    }
}

// Rounds an odd value up to the next even one: 853 becomes 854, and 480 stays 480.
int32_t EvenCeiling(int32_t value) {
    return value + (value & 1);
}

}  // namespace

// One deleter type with an overload per libav object lets each unique_ptr member free its object
// with the matching libav call.
void CVideoCtx::CodecDeleter::operator()(AVCodecContext* context) const {
    avcodec_free_context(&context);
}
void CVideoCtx::CodecDeleter::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}
void CVideoCtx::CodecDeleter::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}
void CVideoCtx::CodecDeleter::operator()(SwsContext* scaler) const {
    sws_freeContext(scaler);
}

// Only the fixed parts of the texts are set here; positions and point sizes are filled for each
// frame in DrawTextsLocked.
CVideoCtx::CVideoCtx(VideoOutputHost& host, VideoSurface& surface) : m_host(host), m_surface(surface) {
    m_bannerConfirmation.text = kBannerConfirmation;
    m_speedText.bold = true;
}

CVideoCtx::~CVideoCtx() = default;

bool CVideoCtx::Prepare() {
    SectionGuard guard(m_lock);
    // Every call drops the scaler and its scaled size, so the next Render builds a new one. Until
    // then, Repaint without a kept frame fills black.
    m_scaler.reset();
    m_scalerBuilt = false;
    m_scaledWidth = 0;
    m_scaledHeight = 0;
    // The decoder, frame and packet are made once; later calls only reset the scaler state above.
    if (m_decoder != nullptr) return true;

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr) {
        PLAYBACK_TRACE("CVideoCtx: avcodec_find_decoder() Failed...\n");
        return false;
    }
    // The three objects stay in local owners until every step has succeeded, so a failure at any
    // step frees what was made and leaves the members untouched.
    std::unique_ptr<AVCodecContext, CodecDeleter> decoder(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, CodecDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, CodecDeleter> packet(av_packet_alloc());
    if (decoder == nullptr || frame == nullptr || packet == nullptr) {
        PLAYBACK_TRACE("CVideoCtx:avcodec_open() Failed...\n");
        return false;
    }
    // The picture size comes from each frame's own header.
    decoder->width = 0;
    decoder->height = 0;
    FFCodec::ChooseInverseDct(decoder.get());
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        PLAYBACK_TRACE("CVideoCtx:avcodec_open() Failed...\n");
        return false;
    }
    m_decoder = std::move(decoder);
    m_frame = std::move(frame);
    m_packet = std::move(packet);
    return true;
}

// Returns RenderLocked's kShown or kNotShown; the section is held across the whole decode, scale
// and present.
int32_t CVideoCtx::Render(const FrameDescriptor& descriptor) {
    SectionGuard guard(m_lock);
    RenderingMark mark(m_rendering);
    return RenderLocked(descriptor);
}

CVideoCtx::RepaintResult CVideoCtx::Repaint() {
    // TryEnter rather than Enter: a repaint never waits for a render in progress but reports
    // kBusy.
    if (!m_lock.TryEnter()) return RepaintResult::kBusy;
    // Leaves the section on every return below, now that TryEnter has entered it.
    struct Leave {
        CCritSecs& section;
        ~Leave() { section.Leave(); }
    } leave{m_lock};
    // Entered again from a host callback inside Render: the frame is being shown already.
    if (m_rendering) return RepaintResult::kBusy;

    // A kept frame is rendered again in full, so it is decoded and its notifications are posted
    // once more. This runs under the staging region's section when one is set, since the kept
    // payload points into a staging region.
    if (m_hasKeptFrame) {
        RenderingMark mark(m_rendering);
        const FrameDescriptor kept = m_keptFrame;
        CCritSecs* staging = m_stagingLock.load();
        if (staging != nullptr) staging->Enter();
        RenderLocked(kept);
        if (staging != nullptr) staging->Leave();
        return RepaintResult::kRendered;
    }
    // Without a kept frame there is nothing to decode, and with no scaled picture yet the window
    // is simply filled black.
    if (!m_surface.Ready() || m_scaledWidth <= 0 || m_scaledHeight <= 0) {
        m_surface.FillWindowBlack();
        return RepaintResult::kBlack;
    }
    // The back buffer still holds the last picture and its texts: copy it for the window as it
    // is now.
    ControlSettings& settings = m_host.Settings();
    // The blit is recomputed for the window's current rectangles from the cached scaled size and
    // the last layout code.
    const SurfaceRect client = m_surface.ClientRect();
    const SurfaceRect screen = m_surface.ScreenRect();
    BlitInput input;
    input.client = client;
    input.screen = screen;
    input.fullScreen = IsFullScreen(client, screen);
    input.fullScreenMode = settings.fullScreenMode.load(std::memory_order_relaxed);
    input.layoutCode = m_lastLayoutCode.load(std::memory_order_relaxed);
    input.channelView = settings.channelView.load(std::memory_order_relaxed);
    input.scaledWidth = m_scaledWidth;
    input.scaledHeight = m_scaledHeight;
    PresentLocked(ComputeBlit(input), input.fullScreen, input.fullScreenMode, input.channelView,
                  settings.rotate180.load(std::memory_order_relaxed));
    return RepaintResult::kPresented;
}

void CVideoCtx::ClearKeptFrame() {
    SectionGuard guard(m_lock);
    m_hasKeptFrame = false;
    m_keptFrame = FrameDescriptor{};
}

// The descriptor is kept and its notifications posted before any check. A frame that cannot be
// shown still moves the position and GPS display, and Repaint can render it again.
int32_t CVideoCtx::RenderLocked(const FrameDescriptor& descriptor) {
    ControlSettings& settings = m_host.Settings();
    m_keptFrame = descriptor;
    m_hasKeptFrame = true;
    PostFrameNotifications(descriptor);
    // A snapshot rebuilds the scaler for its frame and the next.
    if (settings.snapshotRequest.load()) settings.refreshCounter.store(2);

    // The frame is not shown when Prepare has not opened the decoder or the surface is not ready.
    if (m_decoder == nullptr || !m_surface.Ready()) return kNotShown;
    AVFrame* picture = DecodeLocked(descriptor.payload, descriptor.payloadSize);
    if (picture == nullptr) return kNotShown;

    const SurfaceRect client = m_surface.ClientRect();
    const SurfaceRect screen = m_surface.ScreenRect();
    const bool fullScreen = IsFullScreen(client, screen);
    const int32_t refresh = settings.refreshCounter.load();
    // A scaler that could not be built for these sizes is not tried again until they change.
    bool scalerReady = m_scaler != nullptr;
    // Example: the same 1280x720 frame in the same window with refresh 0 reuses the scaler, while
    // a new window or frame size rebuilds it.
    if (refresh != 0 || !ScalerBuiltForLocked(*picture, client, screen, fullScreen))
        scalerReady = RebuildScalerLocked(*picture, client, screen, fullScreen);
    // A snapshot sets the counter to 2: this frame rebuilds and stores 1, the next rebuilds and
    // stores 0, and later frames reuse the scaler.
    if (refresh > 0) settings.refreshCounter.store(refresh - 1);
    if (!scalerReady) return kNotShown;

    const PictureSize normalised = NormalisedVideoSize(picture->width, picture->height);
    settings.videoWidth.store(normalised.width);
    settings.videoHeight.store(normalised.height);

    if (!ScaleIntoBackBufferLocked(*picture)) return kNotShown;
    // The layout code is kept for Repaint and for PresentLocked's full-screen check.
    const int32_t layoutCode = LayoutCodeFor(picture->width, picture->height);
    m_lastLayoutCode.store(layoutCode, std::memory_order_relaxed);

    BlitInput input;
    input.client = client;
    input.screen = screen;
    input.fullScreen = fullScreen;
    input.fullScreenMode = settings.fullScreenMode.load(std::memory_order_relaxed);
    input.layoutCode = layoutCode;
    input.channelView = settings.channelView.load(std::memory_order_relaxed);
    input.scaledWidth = m_scaledWidth;
    input.scaledHeight = m_scaledHeight;
    const BlitRects rects = ComputeBlit(input);

    // Texts are drawn after scaling, so they lie over the new picture in the back buffer before it
    // is presented.
    DrawTextsLocked(descriptor, picture->width, picture->height, rects);
    PresentLocked(rects, fullScreen, input.fullScreenMode, input.channelView,
                  settings.rotate180.load(std::memory_order_relaxed));
    return kShown;
}

// Every frame posts UM_POSITION with its index. A GPS entry is posted only for states 1 and 2, and
// for state 2 only its index is set here.
void CVideoCtx::PostFrameNotifications(const FrameDescriptor& descriptor) {
    m_host.Post(UM_POSITION, descriptor.frameIndex);
    if (descriptor.gpsState == FrameDescriptor::kGpsLeaveUnchanged) return;
    GpsValEntry entry;
    entry.index = descriptor.frameIndex;
    if (descriptor.gpsState == FrameDescriptor::kGpsFix) {
        entry.valid = 1;
        entry.latitude = descriptor.latitude;
        entry.longitude = descriptor.longitude;
        entry.speed = descriptor.speed;
        entry.direction = descriptor.direction;
    }
    m_host.Post(UM_GPS_FIX, 0, std::any(entry));
}

// Returns m_frame, valid until the next decode, or null with the decoder flushed; the payload is
// read only during this call.
AVFrame* CVideoCtx::DecodeLocked(const uint8_t* payload, uint32_t size) {
    // A frame cut short is not shown (the decoder would make it a partly grey picture).
    if (payload == nullptr || size == 0 || !HasEndOfImage(payload, size)) return nullptr;
    // The packet is not reference-counted, so libavcodec takes its own padded copy: the decoder
    // never reads past the staged payload.
    m_packet->data = const_cast<uint8_t*>(payload);
    m_packet->size = static_cast<int>(size);
    int result = avcodec_send_packet(m_decoder.get(), m_packet.get());
    // EAGAIN means the decoder holds an output not yet received. One picture is taken and
    // discarded, and the packet is sent once more; a second failure reaches the flush below.
    if (result == AVERROR(EAGAIN)) {
        // A picture nobody took is still waiting: drop it and hand the frame in again.
        av_frame_unref(m_frame.get());
        avcodec_receive_frame(m_decoder.get(), m_frame.get());
        result = avcodec_send_packet(m_decoder.get(), m_packet.get());
    }
    // The packet is emptied so it keeps no pointer into the staging region after this call.
    m_packet->data = nullptr;
    m_packet->size = 0;
    // Any previous picture is released before receiving, also when sending failed.
    av_frame_unref(m_frame.get());
    if (result >= 0) result = avcodec_receive_frame(m_decoder.get(), m_frame.get());
    // A picture with no size or no first plane also counts as a failure.
    if (result < 0 || m_frame->width <= 0 || m_frame->height <= 0 || m_frame->data[0] == nullptr) {
        // A damaged frame leaves nothing behind for the next one.
        avcodec_flush_buffers(m_decoder.get());
        av_frame_unref(m_frame.get());
        return nullptr;
    }
    return m_frame.get();
}

// The scaler is reused only while all seven recorded inputs match, and only after a rebuild has
// recorded them.
bool CVideoCtx::ScalerBuiltForLocked(const AVFrame& picture, const SurfaceRect& client,
                                     const SurfaceRect& screen, bool fullScreen) const {
    return m_scalerBuilt && m_sourceWidth == picture.width && m_sourceHeight == picture.height &&
           m_sourceFormat == picture.format && m_scalerClient == client && m_scalerScreen == screen &&
           m_scalerFullScreen == fullScreen;
}

// Records the inputs first, then builds one BGRA context when the size is kept or two when it is
// reduced. Returns false with m_scaler null when any step fails.
bool CVideoCtx::RebuildScalerLocked(const AVFrame& picture, const SurfaceRect& client,
                                    const SurfaceRect& screen, bool fullScreen) {
    m_scaler.reset();
    m_surface.ClearBackBuffer();
    m_scalerBuilt = true;
    m_sourceWidth = picture.width;
    m_sourceHeight = picture.height;
    m_sourceFormat = picture.format;
    m_scalerClient = client;
    m_scalerScreen = screen;
    m_scalerFullScreen = fullScreen;

    const ScaledSize scaled = ScalerTarget(picture.width, picture.height, client, screen, fullScreen,
                                           VideoSurface::kBackBufferWidth, VideoSurface::kBackBufferHeight);
    if (scaled.clippedToScreen)
        PLAYBACK_TRACE("TEST FULL VIEW sws_width = %d,sws_height = %d\n", scaled.width, scaled.height);
    // The scaled size is published to the host's settings as well as kept for Repaint and scaling.
    m_scaledWidth = scaled.width;
    m_scaledHeight = scaled.height;
    ControlSettings& settings = m_host.Settings();
    settings.scaledWidth.store(scaled.width);
    settings.scaledHeight.store(scaled.height);

    const ScalerInput input = ScalerInputFor(picture);
    // BT.601 tables are used for both sides. In sws_setColorspaceDetails below, 1 << 16 is a
    // neutral contrast and saturation, and 0 means no brightness change.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // Example: 1920x1080 shown at 1280x720 takes the two-pass path, while a picture shown at its
    // own size takes one pass.
    const bool reducing = scaled.width != picture.width || scaled.height != picture.height;
    m_toRgb.reset();
    m_reduced.reset();
    if (scaled.width > 0 && scaled.height > 0 && input.format != AV_PIX_FMT_NONE) {
        if (!reducing) {
            m_scaler.reset(sws_getContext(picture.width, picture.height, input.format, scaled.width,
                                          scaled.height, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr,
                                          nullptr));
            // The source range comes from the picture and the destination range is 1, so this BGRA
            // output is full range.
            if (m_scaler != nullptr)
                sws_setColorspaceDetails(m_scaler.get(), coefficients, input.fullRange ? 1 : 0, coefficients,
                                         1, 0, 1 << 16, 1 << 16);
        } else {
            // Reducing the picture in its own colour space and then turning the smaller picture into
            // BGRA costs about half of doing both in one pass. The reduced picture has even sides,
            // which the fast conversion of 4:2:0 needs: one row or column more than the scaled
            // size at most, written beyond it in the back buffer and never shown.
            m_reduced.reset(av_frame_alloc());
            if (m_reduced != nullptr) {
                m_reduced->format = AV_PIX_FMT_YUV420P;
                // Example: a scaled width of 853 gives 854, capped at the back buffer's width.
                m_reduced->width = std::min(EvenCeiling(scaled.width), VideoSurface::kBackBufferWidth);
                m_reduced->height = std::min(EvenCeiling(scaled.height), VideoSurface::kBackBufferHeight);
                // When the buffer cannot be allocated the frame is dropped, m_scaler stays null
                // and the rebuild fails.
                if (av_frame_get_buffer(m_reduced.get(), 0) != 0) m_reduced.reset();
            }
            if (m_reduced != nullptr) {
                const int width = m_reduced->width, height = m_reduced->height;
                m_scaler.reset(sws_getContext(picture.width, picture.height, input.format, width, height,
                                              AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr,
                                              nullptr));
                m_toRgb.reset(sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height,
                                             AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
            }
            if (m_scaler == nullptr || m_toRgb == nullptr) {
                m_scaler.reset();
            } else {
                // The reduced picture keeps the source's range; the second pass expands it.
                const int range = input.fullRange ? 1 : 0;
                sws_setColorspaceDetails(m_scaler.get(), coefficients, range, coefficients, range, 0, 1 << 16,
                                         1 << 16);
                sws_setColorspaceDetails(m_toRgb.get(), coefficients, range, coefficients, 1, 0, 1 << 16,
                                         1 << 16);
            }
        }
    }
    if (m_scaler == nullptr) {
        PLAYBACK_TRACE("CVideoCtx: Cannot init context!\n");
        PLAYBACK_TRACE("if (!Init_FFM_Buf())\n");
        return false;
    }
    return true;
}

// Scales the decoded picture into the locked back buffer as BGRA. Returns false when the buffer
// cannot be locked, is smaller than the size to be written, or a pass writes no rows.
bool CVideoCtx::ScaleIntoBackBufferLocked(const AVFrame& picture) {
    SurfacePixels pixels;
    if (!m_surface.LockBackBuffer(pixels)) return false;
    bool scaled = false;
    const int32_t width = m_reduced != nullptr ? m_reduced->width : m_scaledWidth;
    const int32_t height = m_reduced != nullptr ? m_reduced->height : m_scaledHeight;
    // BGRA takes four bytes per pixel, so a row of width pixels needs a stride of at least width *
    // 4.
    if (pixels.data != nullptr && pixels.width >= width && pixels.height >= height &&
        pixels.stride >= width * 4) {
        uint8_t* destination[4] = {pixels.data, nullptr, nullptr, nullptr};
        const int strides[4] = {pixels.stride, 0, 0, 0};
        if (m_toRgb == nullptr) {
            // sws_scale returns the height of the slice it wrote, and zero counts as a failure.
            scaled = sws_scale(m_scaler.get(), picture.data, picture.linesize, 0, picture.height, destination,
                               strides) > 0;
        } else {
            scaled = sws_scale(m_scaler.get(), picture.data, picture.linesize, 0, picture.height,
                               m_reduced->data, m_reduced->linesize) > 0 &&
                     sws_scale(m_toRgb.get(), m_reduced->data, m_reduced->linesize, 0, height, destination,
                               strides) > 0;
        }
    }
    m_surface.UnlockBackBuffer();
    return scaled;
}

// Clears and redraws every text for this frame: the snapshot banner, handled at most once per
// request, and the speed text.
void CVideoCtx::DrawTextsLocked(const FrameDescriptor& descriptor, int32_t videoWidth, int32_t videoHeight,
                                const BlitRects& rects) {
    ControlSettings& settings = m_host.Settings();
    m_surface.ClearTexts();
    const bool rotate = settings.rotate180.load(std::memory_order_relaxed);
    const int32_t channelView = settings.channelView.load(std::memory_order_relaxed);
    // Texts turn about the centre of the part of the back buffer that is shown, which the rotated
    // copy turns about too; so they read normally and stay in the shown part.
    const auto draw = [&](SurfaceText& text) {
        text.rotate180 = rotate;
        // Left plus right is twice the source centre: a source from 640 to 1920 gives 2560, so the
        // centre is 1280.
        text.rotateWidth = rects.source.left + rects.source.right;
        text.rotateHeight = rects.source.top + rects.source.bottom;
        m_surface.DrawOutlinedText(text);
    };

    // The request is cleared whether or not the host saved the snapshot; the banner starts only
    // for a saved snapshot with the banner switch on.
    if (settings.snapshotRequest.load()) {
        m_savedName.clear();
        const bool saved = m_host.OnSnapShoting(descriptor, m_savedName);
        settings.snapshotRequest.store(false);
        if (saved && settings.bannerSwitch.load()) {
            m_bannerName.text = BannerName(m_savedName);
            settings.bannerFrames.store(0);
            settings.bannerOn.store(true);
        }
    }
    if (settings.bannerOn.load()) {
        // In the right-half view the banner is offset by the shown part's left edge, so it lands
        // in that half.
        const BannerLayout layout =
            BannerLayoutFor(videoWidth, channelView == kViewRightHalf ? rects.source.left : 0);
        m_bannerName.pointSizeTenths = layout.pointSizeTenths;
        m_bannerName.x = layout.name.x;
        m_bannerName.y = layout.name.y;
        draw(m_bannerName);
        m_bannerConfirmation.pointSizeTenths = layout.pointSizeTenths;
        m_bannerConfirmation.x = layout.confirmation.x;
        m_bannerConfirmation.y = layout.confirmation.y;
        draw(m_bannerConfirmation);
        // The banner counts the frames it is drawn on and turns itself off at kBannerFrames.
        const int32_t frames = settings.bannerFrames.load() + 1;
        settings.bannerFrames.store(frames);
        if (frames >= kBannerFrames) settings.bannerOn.store(false);
    }
    // No speed text is drawn when SpeedText gives null for the current code.
    if (const char* speed = SpeedText(settings.speedDisplayCode.load(std::memory_order_relaxed))) {
        const TextPosition position = SpeedTextPosition(m_scaledWidth, channelView, videoWidth, videoHeight);
        m_speedText.text = speed;
        m_speedText.x = position.x;
        m_speedText.y = position.y;
        m_speedText.pointSizeTenths = settings.textSizeTenths.load(std::memory_order_relaxed);
        draw(m_speedText);
    }
}

// Presents the shown part of the back buffer. In full screen the window is filled black first
// whenever the mode, layout code or channel view differs from the last full-screen present.
void CVideoCtx::PresentLocked(const BlitRects& rects, bool fullScreen, int32_t fullScreenMode,
                              int32_t channelView, bool rotate) {
    if (fullScreen) {
        const int32_t layoutCode = m_lastLayoutCode.load(std::memory_order_relaxed);
        if (fullScreenMode != m_lastFullScreenMode || layoutCode != m_lastFullScreenLayout ||
            channelView != m_lastFullScreenView) {
            m_surface.FillWindowBlack();
            m_lastFullScreenMode = fullScreenMode;
            m_lastFullScreenLayout = layoutCode;
            m_lastFullScreenView = channelView;
        }
    } else {
        // Outside full screen the remembered values become -1, so the next full-screen present
        // fills black unless all three of its values are -1.
        m_lastFullScreenMode = m_lastFullScreenLayout = m_lastFullScreenView = -1;
    }
    m_surface.Present(rects.destination, rects.source, rotate);
}

}  // namespace qrn
