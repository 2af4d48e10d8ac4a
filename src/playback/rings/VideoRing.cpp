/*
 * Queues video frame entries through a FrameRing and counts the frames the playback side asked to
 * skip. That count goes to the reader on its next accepted Push. Each call holds the ring's lock
 * throughout.
 */
#include "playback/rings/VideoRing.h"

#include <limits>
#include <mutex>
#include <new>

namespace qrn {

VideoRing::Entry VideoRing::Entry::From(const VideoFrameRecord& frame, const uint8_t* payload) {
    Entry entry;
    entry.dataSize = frame.dataSize;
    entry.payload = payload;
    entry.fileIndex = frame.fileIndex;
    entry.decoderSlot = frame.decoderSlot;
    entry.timestamp = frame.timestamp;
    entry.frameNumber = frame.frameNumber;
    return entry;
}

VideoRing::VideoRing(uint32_t byteRingCapacity, uint32_t byteRingMargin)
    : m_ring("video ring", kVideoRingSlots, byteRingCapacity, byteRingMargin) {}

bool VideoRing::Push(const Entry& entry, int speedIndex, int32_t* drops) {
    std::lock_guard<GinMutex> hold(m_ring.Lock());
    // A full SlotQueue also refuses the frame; either way the pending drop count is kept for a
    // later push.
    if (m_ring.Slots().Count() >= VideoAdmissionLimit(speedIndex) || !m_ring.Slots().PushBack(entry)) {
        if (drops != nullptr) *drops = 0;
        return false;
    }
    if (drops != nullptr) *drops = m_drops;
    m_drops = 0;
    return true;
}

bool VideoRing::Pop(uint32_t skip, Entry* out, uint32_t* skipped) {
    std::lock_guard<GinMutex> hold(m_ring.Lock());
    if (skipped != nullptr) *skipped = 0;
    if (out == nullptr || !m_ring.Slots().PopFront(out)) return false;
    // skip + 1 frames at most without overflow: the ring never holds more than its slots anyway.
    uint32_t passedOver = 0;
    // Example: skip 3 with frames numbered 7, 8, 0, 1 queued takes 7, then 8, then 0. It stops
    // there because the frame now held is a recording's first. Frame 0 is returned with *skipped
    // 2, and 1 stays queued.
    for (uint64_t taken = 1; taken <= skip && out->frameNumber != 0 && m_ring.Slots().PopFront(out); ++taken)
        ++passedOver;
    if (skipped != nullptr) *skipped = passedOver;
    m_ring.KeepPayload(*out);
    // Adding in 64 bits and capping at INT32_MAX keeps the counter from wrapping.
    const int64_t drops = static_cast<int64_t>(m_drops) + skip;
    m_drops = drops > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                          : static_cast<int32_t>(drops);
    return true;
}

void VideoRing::ResetLocked() {
    m_ring.Clear();
    m_drops = 0;
}

}  // namespace qrn
