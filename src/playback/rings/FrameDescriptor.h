#pragma once
// What the engine hands to the video or audio output for one frame: the frame's copy in a
// staging region and what the output shows or plays with it. The output keeps the
// descriptor (and so the staged copy), never the ring entry.
#include <cstdint>

namespace qrn {

struct FrameDescriptor {
    static constexpr int32_t kKindVideo = 16;
    static constexpr int32_t kKindAudio = 48;

    // GPS state of a video frame.
    static constexpr int32_t kGpsLeaveUnchanged = 0;
    static constexpr int32_t kGpsFix = 1;
    static constexpr int32_t kGpsNoFix = 2;

    const uint8_t* payload = nullptr;  // into a staging region
    uint32_t payloadSize = 0;
    int32_t kind = 0;
    int32_t speedDisplayCode = 0;  // as the control facade shows the current speed
    // Audio: presentation time in nanoseconds. Video: wall-clock time of the frame in seconds
    // since 1970 (the recording's start time plus the whole seconds of its presentation time).
    int64_t time = 0;
    // Video only; the GPS fields are filled by the engine's GPS matching.
    int32_t gpsState = kGpsLeaveUnchanged;
    uint32_t frameIndex = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    double speed = 0.0;
    double direction = 0.0;
    // Video only: whether the GPS display shows a fix once this frame is on screen (state 1, or
    // state 0 after a 1). The four values above are then that fix's, so a snapshot of a frame
    // between two fixes carries the fix the user sees.
    bool gpsShown = false;

    static FrameDescriptor Audio(const uint8_t* copy, uint32_t size, int32_t speedDisplayCode,
                                 int64_t presentationNs) {
        FrameDescriptor descriptor;
        descriptor.payload = copy;
        descriptor.payloadSize = size;
        descriptor.kind = kKindAudio;
        descriptor.speedDisplayCode = speedDisplayCode;
        descriptor.time = presentationNs;
        return descriptor;
    }

    // `recordingStart`: seconds since 1970 from the recording's own header.
    static FrameDescriptor Video(const uint8_t* copy, uint32_t size, int32_t speedDisplayCode,
                                 int64_t recordingStart, int64_t presentationNs, uint32_t frameIndex) {
        FrameDescriptor descriptor;
        descriptor.payload = copy;
        descriptor.payloadSize = size;
        descriptor.kind = kKindVideo;
        descriptor.speedDisplayCode = speedDisplayCode;
        descriptor.time = recordingStart + presentationNs / 1000000000;
        descriptor.frameIndex = frameIndex;
        return descriptor;
    }
};

}  // namespace qrn
