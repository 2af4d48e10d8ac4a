#pragma once
// The bounded ring of audio chunks (one second of sound each) between the reader thread (Push)
// and the playback thread (Pop), with the byte ring their payloads live in.
//
// Threads: records, count and indices are guarded by the ring's lock; the byte ring follows
// its own contract (ByteRing.h). Nothing here blocks or allocates after construction.
#include <cstdint>
#include <memory>

#include "base/GinMutex.h"
#include "container/reader/MediaRecords.h"
#include "playback/rings/ByteRing.h"
#include "playback/rings/FrameRing.h"
#include "playback/rings/FrameRingLimits.h"

namespace qrn {

class FrameRings;

class AudioRing {
public:
    // One queued chunk, copied whole into and out of the ring.
    struct Entry {
        uint32_t dataSize = 0;
        const uint8_t* payload = nullptr;  // into this ring's byte ring
        uint32_t fileIndex = 0;            // playlist index of the recording
        uint32_t decoderSlot = 0;          // which decoder slot read it
        int64_t timestamp = 0;             // nanoseconds; chunk n starts at n seconds

        // The fields of a chunk the reader returned, with its payload's place in the byte ring.
        static Entry From(const AudioFrameRecord& chunk, const uint8_t* payload);
    };

    explicit AudioRing(uint32_t byteRingCapacity = kAudioByteRingBytes,
                       uint32_t byteRingMargin = kAudioByteRingMargin);
    AudioRing(const AudioRing&) = delete;
    AudioRing& operator=(const AudioRing&) = delete;

    bool IsAllocated() const { return m_ring.IsAllocated(); }
    ByteRing& Bytes() { return m_ring.Bytes(); }

    // Reader thread. Refuses the chunk (false) when the ring holds as many chunks as the speed
    // admits; otherwise takes a copy.
    bool Push(const Entry& entry, int speedIndex);

    // Playback thread. Takes the oldest chunk; false (nothing changed) when the ring is empty.
    // The returned payload stays valid until the next Pop or Reset: the byte ring keeps it.
    bool Pop(Entry* out);

    uint32_t Count() { return m_ring.Count(); }

    // The ring's lock, for FrameRings::Reset and for checking the lock order. It is not
    // recursive: nobody may hold it while calling into the ring.
    GinMutex& Lock() { return m_ring.Lock(); }

private:
    friend class FrameRings;
    // Caller holds m_lock.
    void ResetLocked();

    FrameRing<Entry> m_ring;
};

}  // namespace qrn
