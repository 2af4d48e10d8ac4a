#pragma once
// The bounded ring of compressed video frames between the reader thread (Push) and the
// playback thread (Pop), with the byte ring their payloads live in and the drop counter.
//
// Threads: records, count, indices and the drop counter are guarded by the ring's lock; the
// byte ring follows its own contract (ByteRing.h). Nothing here blocks or allocates after
// construction.
#include <cstdint>
#include <memory>

#include "base/GinMutex.h"
#include "container/reader/MediaRecords.h"
#include "playback/rings/ByteRing.h"
#include "playback/rings/FrameRing.h"
#include "playback/rings/FrameRingLimits.h"

namespace qrn {

class FrameRings;

class VideoRing {
public:
    // One queued frame, copied whole into and out of the ring.
    struct Entry {
        uint32_t dataSize = 0;
        const uint8_t* payload = nullptr;  // into this ring's byte ring
        uint32_t fileIndex = 0;            // playlist index of the recording
        uint32_t decoderSlot = 0;          // which decoder slot read it
        int64_t timestamp = 0;             // nanoseconds from the start of the recording
        uint32_t frameNumber = 0;          // 0 for a recording's first frame

        // The fields of a frame the reader returned, with its payload's place in the byte ring.
        static Entry From(const VideoFrameRecord& frame, const uint8_t* payload);
    };

    explicit VideoRing(uint32_t byteRingCapacity = kVideoByteRingBytes,
                       uint32_t byteRingMargin = kVideoByteRingMargin);
    VideoRing(const VideoRing&) = delete;
    VideoRing& operator=(const VideoRing&) = delete;

    bool IsAllocated() const { return m_ring.IsAllocated(); }
    ByteRing& Bytes() { return m_ring.Bytes(); }

    // Reader thread. Refuses the frame (false) when the ring holds as many frames as the speed
    // admits; *drops is then 0. Otherwise takes a copy and hands back in *drops the frames
    // the playback side skipped since the last taken push, restarting that count at 0.
    bool Push(const Entry& entry, int speedIndex, int32_t* drops);

    // Playback thread. Takes up to skip + 1 frames and returns the last one taken; a
    // recording's first frame is never skipped over, so taking stops at it. The requested skip
    // is added to the drop counter. False (nothing changed) when the ring is empty.
    // The returned payload stays valid until the next Pop or Reset: the byte ring keeps it.
    // `skipped`, when given, receives how many frames were passed over (the drop counter grows
    // by `skip` whatever the ring held).
    bool Pop(uint32_t skip, Entry* out, uint32_t* skipped = nullptr);

    uint32_t Count() { return m_ring.Count(); }

    // The ring's lock, for FrameRings::Reset and for checking the lock order. It is not
    // recursive: nobody may hold it while calling into the ring.
    GinMutex& Lock() { return m_ring.Lock(); }

private:
    friend class FrameRings;
    // Caller holds m_lock.
    void ResetLocked();

    FrameRing<Entry> m_ring;
    int32_t m_drops = 0;  // guarded by the ring's lock
};

}  // namespace qrn
