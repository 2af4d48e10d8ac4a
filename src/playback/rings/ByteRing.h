#pragma once
// The payload store behind a frame ring: one block allocated once, written in order by the
// reader thread and released in order by the playback thread's pops.
//
// Threads: the write position belongs to the reader thread (HasRoom, WritePosition, Advance,
// Store). The read position is set only under the owning ring's lock (SetReadPosition by the
// playback thread's pop, Reset by the reader thread); the reader's space check reads it
// without that lock, which is safe because it only ever moves forward within a lap.
//
// Invariant kept by the writer: after every Advance the write position lies more than a
// margin before the end of the ring, so a payload of up to a margin always fits there.
#include <atomic>
#include <cstdint>
#include <memory>

namespace qrn {

class ByteRing {
public:
    // Allocates `capacity` bytes once. The ring needs at least four margins, so that the
    // records still queued when the writer wraps reach past the first margin of the ring;
    // with less, or when the allocation fails, IsAllocated() is false and nothing fits.
    ByteRing(uint32_t capacity, uint32_t margin);
    ByteRing(const ByteRing&) = delete;
    ByteRing& operator=(const ByteRing&) = delete;

    bool IsAllocated() const { return m_base != nullptr; }
    const uint8_t* Base() const { return m_base.get(); }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t Margin() const { return m_margin; }

    // Reader thread. Whether a payload of up to a margin may be written at WritePosition():
    // the write position is at or past the read position, or more than a margin behind it.
    // Completes a wrap that Advance left pending when the playback side has moved on since.
    bool HasRoom();
    // Where the next payload goes; a margin of bytes is writable there when HasRoom() is true.
    uint8_t* WritePosition() { return m_base.get() + m_writeOffset; }
    // Moves the write position past a payload of `size` bytes just written at WritePosition().
    // When that leaves a margin or less before the end, waits (polling) until the playback
    // side has released the first margin of the ring, then restarts at the base. Returns
    // false when `stop` was set during that wait: the wrap stays pending and HasRoom() is
    // false until it can be completed.
    bool Advance(uint32_t size, const std::atomic<bool>& stop);
    // HasRoom, copy, Advance in one: the payload's place in the ring, or null when there is
    // no room or `size` exceeds the margin (such a payload is never accepted). When `stop`
    // interrupts the wrap the payload is still stored and returned.
    const uint8_t* Store(const void* data, uint32_t size, const std::atomic<bool>& stop);

    // Playback thread, under the owning ring's lock: everything before `position` may be
    // written again. Positions outside the ring are ignored.
    void SetReadPosition(const uint8_t* position);
    // Under the owning ring's lock: both positions back to the base.
    void Reset();

    uint32_t WriteOffset() const { return m_writeOffset; }
    uint32_t ReadOffset() const { return m_readOffset.load(std::memory_order_acquire); }

private:
    bool WrapDue() const { return m_writeOffset + m_margin >= m_capacity; }
    bool TryWrap();

    std::unique_ptr<uint8_t[]> m_base;
    uint32_t m_capacity = 0;
    uint32_t m_margin = 0;
    uint32_t m_writeOffset = 0;             // reader thread only
    std::atomic<uint32_t> m_readOffset{0};  // written under the owning ring's lock
};

}  // namespace qrn
