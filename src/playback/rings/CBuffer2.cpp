/*
 * Commits a staging region once, and clamps a restart mark beyond the size to that size.
 */
#include "playback/rings/CBuffer2.h"

#include <new>

namespace qrn {

CBuffer2::CBuffer2(uint32_t size, uint32_t restartAt)
    : m_base(new (std::nothrow) uint8_t[size]),
      m_size(size),
      m_restartAt(restartAt < size ? restartAt : size) {}

}  // namespace qrn
