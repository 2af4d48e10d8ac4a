/*
 * Keeps a bounded FIFO of video frame entries in kVideoRingSlots circular slots under m_lock, with
 * their payloads in the byte ring m_bytes. Push admits frames up to the speed's limit. Pop can
 * discard queued frames to catch up, and the ring counts those discards so that the next accepted
 * Push reports them.
 */
#include "playback/VideoRing.h"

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
    : m_entries(new (std::nothrow) Entry[kVideoRingSlots]), m_bytes(byteRingCapacity, byteRingMargin) {}

bool VideoRing::Push(const Entry& entry, int speedIndex, int32_t* drops) {
    std::lock_guard<GinMutex> hold(m_lock);
    if (m_entries == nullptr || m_count >= VideoAdmissionLimit(speedIndex) || m_count >= kVideoRingSlots) {
        if (drops != nullptr) *drops = 0;
        return false;
    }
    // Reports the discards counted since the last accepted Push, then starts a new count. A
    // refused Push reports 0 and keeps the count for later.
    if (drops != nullptr) *drops = m_drops;
    m_drops = 0;
    m_entries[m_writeIndex] = entry;
    m_writeIndex = (m_writeIndex + 1) % kVideoRingSlots;
    ++m_count;
    return true;
}

bool VideoRing::Pop(uint32_t skip, Entry* out) {
    std::lock_guard<GinMutex> hold(m_lock);
    if (m_count == 0 || out == nullptr) return false;
    // skip + 1 without overflow: the ring never holds more than its slots anyway.
    const uint64_t most = static_cast<uint64_t>(skip) + 1;
    // Takes up to skip + 1 entries and leaves the last one taken in out, stopping early after an
    // entry with frame number 0. Example: with skip 2 and five frames queued, none numbered 0,
    // three are taken, out is the third and two remain.
    for (uint64_t taken = 0; taken < most && m_count > 0; ++taken) {
        *out = m_entries[m_readIndex];
        m_readIndex = (m_readIndex + 1) % kVideoRingSlots;
        --m_count;
        if (out->frameNumber == 0) break;
    }
    // The payload handed out stays reserved: the writer may reuse only what lies before it.
    m_bytes.SetReadPosition(out->payload);
    // The count grows by skip and saturates at INT32_MAX instead of wrapping negative.
    const int64_t drops = static_cast<int64_t>(m_drops) + skip;
    m_drops = drops > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                          : static_cast<int32_t>(drops);
    return true;
}

uint32_t VideoRing::Count() {
    std::lock_guard<GinMutex> hold(m_lock);
    return m_count;
}

void VideoRing::ResetLocked() {
    m_count = 0;
    m_readIndex = 0;
    m_writeIndex = 0;
    m_drops = 0;
    m_bytes.Reset();
}

}  // namespace qrn
