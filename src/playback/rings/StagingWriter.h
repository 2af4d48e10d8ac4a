#pragma once
// The playback thread's write position in a staging region: each frame handed to an output is
// copied here first, so that the output can keep it while the frame ring's bytes are reused.
// Owned and used by the playback thread only.
#include <cstdint>

#include "playback/rings/CBuffer2.h"

namespace qrn {

class StagingWriter {
public:
    // Detached: Stage copies nothing until Attach.
    StagingWriter() = default;

    // Starts writing at the region's base (done when a recording is opened). The region must
    // outlive the writer's use of it.
    void Attach(CBuffer2& region);

    // Copies `size` bytes of `payload` to the write position and returns the copy; the position
    // then moves past it, or back to the base once it reaches the region's restart mark.
    // Null, copying nothing, when detached or when the payload does not fit before the end.
    uint8_t* Stage(const uint8_t* payload, uint32_t size);

    uint32_t Offset() const { return m_offset; }

private:
    uint8_t* m_base = nullptr;
    uint32_t m_size = 0;
    uint32_t m_restartAt = 0;
    uint32_t m_offset = 0;
};

}  // namespace qrn
