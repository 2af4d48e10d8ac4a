#pragma once
// What the video output needs from the control facade that owns it: the settings it reads on
// every frame, the notification queue of the main window, and the snapshot.
#include <any>
#include <cstdint>
#include <string>

#include "playback/rings/FrameDescriptor.h"
#include "playback/video/ControlSettings.h"

namespace qrn {

class VideoOutputHost {
public:
    virtual ~VideoOutputHost() = default;

    virtual ControlSettings& Settings() = 0;
    // Posts a notification with the facade as its source.
    virtual void Post(uint32_t number, int64_t value, std::any payload = {}) = 0;
    // Saves the snapshot of `frame` (its staged payload stays valid during the call); true on
    // success, with the written file's name in `savedName`.
    virtual bool OnSnapShoting(const FrameDescriptor& frame, std::string& savedName) = 0;
};

}  // namespace qrn
