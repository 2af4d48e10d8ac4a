#pragma once
// The control facade's settings that the video output and the engine read on every frame. The
// user interface thread writes them; the playback thread reads them without a lock, so each is
// a single atomic word and none depends on another.
#include <atomic>
#include <cstdint>

namespace qrn {

struct ControlSettings {
    std::atomic<bool> rotate180{false};
    std::atomic<int32_t> fullScreenMode{0};    // 0 keep aspect, 1 stretch
    std::atomic<int32_t> channelView{0};       // 0 whole frame, 1 left half, 2 right half
    std::atomic<int32_t> speedDisplayCode{1};  // 1 normal; 2..9 shown as "X2" .. "X1/5"
    std::atomic<int32_t> textSizeTenths{168};  // point size x 10 of the speed text
    std::atomic<bool> fps25{false};            // the open recording runs at 25 frames per second

    // A snapshot waits for the next frame the video output shows or repaints.
    std::atomic<bool> snapshotRequest{false};
    // Set to 2 by the video output when it takes a snapshot: it rebuilds its scaler for this
    // frame and the next.
    std::atomic<int32_t> refreshCounter{0};
    // The "file save ok" banner: shown when a snapshot with automatic naming succeeded.
    std::atomic<bool> bannerSwitch{true};
    std::atomic<bool> bannerOn{false};
    std::atomic<int32_t> bannerFrames{0};

    // Written by the video output: the last decoded picture (16:9-normalised) and the size it
    // was scaled to.
    std::atomic<int32_t> videoWidth{1280};
    std::atomic<int32_t> videoHeight{720};
    std::atomic<int32_t> scaledWidth{0};
    std::atomic<int32_t> scaledHeight{0};
};

}  // namespace qrn
