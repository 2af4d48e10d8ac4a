#pragma once
// What the video and the audio ring share: a bounded queue of entries between the reader thread
// (push) and the playback thread (pop), its lock, and the byte ring the entries' payloads live
// in. Each ring adds its own admission rule and bookkeeping around it.
//
// Threads: the entries and their count are guarded by the lock; the byte ring follows its own
// contract (ByteRing.h). Nothing here blocks or allocates after construction.
#include <cstdint>
#include <mutex>

#include "base/GinMutex.h"
#include "playback/rings/ByteRing.h"
#include "playback/rings/SlotQueue.h"

namespace qrn {

template <typename Entry>
class FrameRing {
public:
    FrameRing(const char* lockName, uint32_t slotCount, uint32_t byteRingCapacity, uint32_t byteRingMargin)
        : m_lock(lockName), m_slots(slotCount), m_bytes(byteRingCapacity, byteRingMargin) {}
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    bool IsAllocated() const { return m_slots.IsAllocated() && m_bytes.IsAllocated(); }
    ByteRing& Bytes() { return m_bytes; }

    uint32_t Count() {
        std::lock_guard<GinMutex> hold(m_lock);
        return m_slots.Count();
    }

    // Not recursive: nobody may hold it while calling Count.
    GinMutex& Lock() { return m_lock; }

    // The rest only with Lock() held.
    SlotQueue<Entry>& Slots() { return m_slots; }
    // The payload of the entry just taken stays reserved until the next pop or reset: the
    // writer may reuse only what lies before it.
    void KeepPayload(const Entry& taken) { m_bytes.SetReadPosition(taken.payload); }
    // No entries, both byte ring positions back to the base.
    void Clear() {
        m_slots.Clear();
        m_bytes.Reset();
    }

private:
    GinMutex m_lock;
    SlotQueue<Entry> m_slots;  // guarded by m_lock
    ByteRing m_bytes;
};

}  // namespace qrn
