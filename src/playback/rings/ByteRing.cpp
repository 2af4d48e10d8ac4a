/*
 * A circular byte store: the writer copies a payload at its offset and moves on, and restarts at
 * the base once a margin or less is left before the end. It restarts only after the reader's
 * offset is at least a margin in. The reader's offset marks the payload last popped, and the
 * writer keeps behind it.
 */
#include "playback/rings/ByteRing.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

namespace qrn {

ByteRing::ByteRing(uint32_t capacity, uint32_t margin) : m_capacity(capacity), m_margin(margin) {
    // Example: 2,646,000 / 4 = 661,500, which is not below the margin of 88,200, so the audio
    // block is allocated.
    if (margin == 0 || capacity / 4 < margin) return;
    // Left uninitialised: pages are only touched as payloads arrive.
    m_base.reset(new (std::nothrow) uint8_t[capacity]);
}

bool ByteRing::TryWrap() {
    if (m_readOffset.load(std::memory_order_acquire) < m_margin) return false;
    m_writeOffset = 0;
    return true;
}

bool ByteRing::HasRoom() {
    if (!IsAllocated()) return false;
    if (WrapDue() && !TryWrap()) return false;
    const uint32_t read = m_readOffset.load(std::memory_order_acquire);
    // Example with margin 100: write 500 and read 300 has room; write 100 and read 250 has room,
    // since 150 > 100; write 100 and read 180 has none.
    return m_writeOffset >= read || read - m_writeOffset > m_margin;
}

bool ByteRing::Advance(uint32_t size, const std::atomic<bool>& stop) {
    if (!IsAllocated()) return false;
    if (size > m_margin) size = m_margin;  // never past the room a payload was given
    m_writeOffset += size;
    while (WrapDue() && !TryWrap()) {
        if (stop.load(std::memory_order_relaxed)) return false;
        std::this_thread::yield();
    }
    return true;
}

const uint8_t* ByteRing::Store(const void* data, uint32_t size, const std::atomic<bool>& stop) {
    if (size > m_margin || !HasRoom()) return nullptr;
    uint8_t* payload = WritePosition();
    if (size > 0) std::memcpy(payload, data, size);
    Advance(size, stop);
    return payload;
}

void ByteRing::SetReadPosition(const uint8_t* position) {
    if (!IsAllocated()) return;
    const auto base = reinterpret_cast<std::uintptr_t>(m_base.get());
    const auto at = reinterpret_cast<std::uintptr_t>(position);
    if (at < base || at - base > m_capacity) return;
    m_readOffset.store(static_cast<uint32_t>(at - base), std::memory_order_release);
}

void ByteRing::Reset() {
    m_writeOffset = 0;
    m_readOffset.store(0, std::memory_order_release);
}

}  // namespace qrn
