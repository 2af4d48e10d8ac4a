#pragma once
// One channel's audio staging region. Chunks are copied to it one after another and the writer
// restarts at the base once past 352,800 bytes; the rest of the region is room for the last
// chunk before a restart, up to the largest chunk the audio ring accepts.
#include <cstdint>

#include "base/CCritSecs.h"
#include "playback/rings/CBuffer2.h"
#include "playback/rings/FrameRingLimits.h"

namespace qrn {

class CABuffer2 : public CBuffer2, public CCritSecs {
public:
    static constexpr uint32_t kBytes = 441000;
    static constexpr uint32_t kRestartAt = 352800;
    static_assert(kRestartAt + kAudioByteRingMargin <= kBytes);

    CABuffer2() : CBuffer2(kBytes, kRestartAt) {}
};

}  // namespace qrn
