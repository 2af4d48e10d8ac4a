#pragma once
// One channel's video staging region. Frames are copied to it one after another and the writer
// restarts at the base once past 786,432 bytes; the rest of the region is room for the last
// frame before a restart, up to the largest frame the video ring accepts.
#include <cstdint>

#include "base/CCritSecs.h"
#include "playback/rings/CBuffer2.h"
#include "playback/rings/FrameRingLimits.h"

namespace qrn {

class CVBuffer2 : public CBuffer2, public CCritSecs {
public:
    static constexpr uint32_t kBytes = 3145728;     // 0x300000
    static constexpr uint32_t kRestartAt = 786432;  // 0xC0000
    static_assert(kRestartAt + kVideoByteRingMargin <= kBytes);

    CVBuffer2() : CBuffer2(kBytes, kRestartAt) {}
};

}  // namespace qrn
