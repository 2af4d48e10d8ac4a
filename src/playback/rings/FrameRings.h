#pragma once
// The engine's two frame rings, reset together.
#include <cstdint>

#include "playback/rings/AudioRing.h"
#include "playback/rings/FrameRingLimits.h"
#include "playback/rings/VideoRing.h"

namespace qrn {

class FrameRings {
public:
    // Allocates both byte rings once; the engine cannot play when IsAllocated() is false.
    FrameRings(uint32_t videoBytes = kVideoByteRingBytes, uint32_t videoMargin = kVideoByteRingMargin,
               uint32_t audioBytes = kAudioByteRingBytes, uint32_t audioMargin = kAudioByteRingMargin)
        : video(videoBytes, videoMargin), audio(audioBytes, audioMargin) {}

    bool IsAllocated() const { return video.IsAllocated() && audio.IsAllocated(); }

    // Reader thread, at each start: empties both rings, clears the drop counter and returns
    // both byte rings to their bases. The only place that holds both ring locks, always the
    // video ring's first, so that no other order can deadlock against it.
    void Reset();

    VideoRing video;
    AudioRing audio;
};

}  // namespace qrn
