#pragma once
// One video output: decodes a frame's Motion-JPEG payload, scales it into the surface's back
// buffer, draws the speed mark and the snapshot banner, and copies the picture to the window
// with the layout, channel, full-screen and rotation rules (VideoLayout.h). With each rendered
// frame it posts the position and the GPS fix through its host, and takes a pending snapshot.
//
// Threads: Render and ClearKeptFrame come from the engine's playback thread, Repaint and
// Prepare from the user interface thread. One lock (m_lock) guards every field below and every
// call on the surface; Repaint gives up rather than wait for it. The host's settings are single
// atomic words, read without the lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/CCritSecs.h"
#include "playback/rings/FrameDescriptor.h"
#include "playback/video/VideoLayout.h"
#include "playback/video/VideoOutputHost.h"
#include "playback/video/VideoSurface.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace qrn {

class CVideoCtx {
public:
    // Render's results.
    static constexpr int32_t kShown = 0;
    static constexpr int32_t kNotShown = 1;

    enum class RepaintResult {
        kBusy,       // another thread held the lock: nothing done
        kRendered,   // the kept frame was rendered again
        kPresented,  // the back buffer was copied to the window again
        kBlack,      // nothing to show: the window was made black
    };

    // Host and surface must outlive the object.
    CVideoCtx(VideoOutputHost& host, VideoSurface& surface);
    ~CVideoCtx();
    CVideoCtx(const CVideoCtx&) = delete;
    CVideoCtx& operator=(const CVideoCtx&) = delete;

    // Makes the Motion-JPEG decoder (once) and forgets the scaler; true when the decoder is ready.
    bool Prepare();
    // Decodes and shows one frame; kShown or kNotShown (no decoder, a frame that does not decode,
    // a surface that cannot take it). Keeps a copy of the descriptor, whose payload must stay
    // valid until the next Render or ClearKeptFrame (it lives in a staging region).
    int32_t Render(const FrameDescriptor& descriptor);
    // Shows the kept frame again (or the last picture, or black). Gives up when another thread
    // holds the lock, as the playback thread does during Render.
    RepaintResult Repaint();
    // Forgets the kept frame (its staging region is about to be reused).
    void ClearKeptFrame();
    // The lock of the staging region the kept frame lives in. The playback thread stages the
    // next frame under it, which may write over the kept one; Repaint holds it while it decodes
    // the kept frame from another thread. Null: no other thread repaints.
    void SetStagingLock(CCritSecs* lock) { m_stagingLock.store(lock); }

    // Layout code of the last shown frame.
    int32_t LastLayoutCode() const { return m_lastLayoutCode.load(std::memory_order_relaxed); }

private:
    struct CodecDeleter {
        void operator()(AVCodecContext* context) const;
        void operator()(AVFrame* frame) const;
        void operator()(AVPacket* packet) const;
        void operator()(SwsContext* scaler) const;
    };

    int32_t RenderLocked(const FrameDescriptor& descriptor);
    void PostFrameNotifications(const FrameDescriptor& descriptor);
    // The decoded picture, owned by m_frame until the next decode; null when there is none.
    AVFrame* DecodeLocked(const uint8_t* payload, uint32_t size);
    bool ScalerBuiltForLocked(const AVFrame& picture, const SurfaceRect& client, const SurfaceRect& screen,
                              bool fullScreen) const;
    bool RebuildScalerLocked(const AVFrame& picture, const SurfaceRect& client, const SurfaceRect& screen,
                             bool fullScreen);
    bool ScaleIntoBackBufferLocked(const AVFrame& picture);
    void DrawTextsLocked(const FrameDescriptor& descriptor, int32_t videoWidth, int32_t videoHeight,
                         const BlitRects& rects);
    void PresentLocked(const BlitRects& rects, bool fullScreen, int32_t fullScreenMode, int32_t channelView,
                       bool rotate);

    VideoOutputHost& m_host;
    VideoSurface& m_surface;

    // Guards everything below. Recursive, so m_rendering tells a Repaint re-entered from a host
    // callback inside Render to give up as well.
    CCritSecs m_lock;
    bool m_rendering = false;

    std::unique_ptr<AVCodecContext, CodecDeleter> m_decoder;
    std::unique_ptr<AVFrame, CodecDeleter> m_frame;
    std::unique_ptr<AVPacket, CodecDeleter> m_packet;

    // The scaler and what it was last built for (null when it could not be built for that).
    std::unique_ptr<SwsContext, CodecDeleter> m_scaler;
    // When the picture is reduced: m_scaler reduces it into m_reduced (4:2:0 at the scaled size)
    // and m_toRgb turns that into BGRA; otherwise m_scaler converts straight into the surface.
    std::unique_ptr<SwsContext, CodecDeleter> m_toRgb;
    std::unique_ptr<AVFrame, CodecDeleter> m_reduced;
    bool m_scalerBuilt = false;
    int32_t m_sourceWidth = 0;
    int32_t m_sourceHeight = 0;
    int32_t m_sourceFormat = -1;
    SurfaceRect m_scalerClient;
    SurfaceRect m_scalerScreen;
    bool m_scalerFullScreen = false;
    int32_t m_scaledWidth = 0;
    int32_t m_scaledHeight = 0;

    // Of the last shown frame.
    std::atomic<int32_t> m_lastLayoutCode{kLayoutOther};  // written under m_lock, read anywhere
    // What full screen last showed: a change of any of them blackens the window first.
    int32_t m_lastFullScreenMode = -1;
    int32_t m_lastFullScreenLayout = -1;
    int32_t m_lastFullScreenView = -1;

    std::atomic<CCritSecs*> m_stagingLock{nullptr};
    FrameDescriptor m_keptFrame;
    bool m_hasKeptFrame = false;

    // Texts kept between frames, so that drawing them allocates nothing.
    SurfaceText m_speedText;
    SurfaceText m_bannerName;
    SurfaceText m_bannerConfirmation;
    std::string m_savedName;
};

}  // namespace qrn
