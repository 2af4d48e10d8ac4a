/*
 * Queues audio chunks from the reader thread to the playback thread through a FrameRing, with each
 * Push and Pop holding the ring's lock for its whole step.
 */
#include "playback/rings/AudioRing.h"

#include <mutex>
#include <new>

namespace qrn {

AudioRing::Entry AudioRing::Entry::From(const AudioFrameRecord& chunk, const uint8_t* payload) {
    Entry entry;
    entry.dataSize = chunk.dataSize;
    entry.payload = payload;
    entry.fileIndex = chunk.fileIndex;
    entry.decoderSlot = chunk.decoderSlot;
    entry.timestamp = chunk.timestamp;
    return entry;
}

AudioRing::AudioRing(uint32_t byteRingCapacity, uint32_t byteRingMargin)
    : m_ring("audio ring", kAudioRingSlots, byteRingCapacity, byteRingMargin) {}

bool AudioRing::Push(const Entry& entry, int speedIndex) {
    std::lock_guard<GinMutex> hold(m_ring.Lock());
    // At speed index 4 or below the limit is 10 chunks, and index 8 admits 50, which is every
    // slot.
    if (m_ring.Slots().Count() >= AudioAdmissionLimit(speedIndex)) return false;
    return m_ring.Slots().PushBack(entry);
}

bool AudioRing::Pop(Entry* out) {
    std::lock_guard<GinMutex> hold(m_ring.Lock());
    if (out == nullptr || !m_ring.Slots().PopFront(out)) return false;
    // The byte ring's read position moves to this chunk's payload, so the writer may reuse the
    // bytes before it.
    m_ring.KeepPayload(*out);
    return true;
}

void AudioRing::ResetLocked() {
    m_ring.Clear();
}

}  // namespace qrn
