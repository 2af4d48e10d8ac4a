/*
 * Copies frames one after another into an attached CBuffer2 region and returns to its base at the
 * region's restart mark.
 */
#include "playback/rings/StagingWriter.h"

#include <cstring>

namespace qrn {

void StagingWriter::Attach(CBuffer2& region) {
    m_base = region.Base();
    m_size = region.Size();
    m_restartAt = region.RestartAt();
    m_offset = 0;
}

uint8_t* StagingWriter::Stage(const uint8_t* payload, uint32_t size) {
    // The offset stays below the restart mark, which is at most the size, so the subtraction
    // cannot wrap.
    if (m_base == nullptr || size > m_size - m_offset) return nullptr;
    uint8_t* copy = m_base + m_offset;
    if (size > 0) std::memcpy(copy, payload, size);
    m_offset += size;
    if (m_offset >= m_restartAt) m_offset = 0;
    return copy;
}

}  // namespace qrn
