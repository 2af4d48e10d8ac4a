/*
 * Keeps a bounded FIFO of audio chunk entries in kAudioRingSlots circular slots under m_lock. Each
 * entry is a chunk record's fields plus a pointer into the byte ring m_bytes, which holds the
 * chunk's payload. Push refuses when the count reaches the speed's admission limit or the slot
 * count. Pop returns the oldest entry and moves the byte ring's read position to its payload.
 */
#include "playback/AudioRing.h"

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
    : m_entries(new (std::nothrow) Entry[kAudioRingSlots]), m_bytes(byteRingCapacity, byteRingMargin) {}

bool AudioRing::Push(const Entry& entry, int speedIndex) {
    std::lock_guard<GinMutex> hold(m_lock);
    // A failed nothrow allocation leaves m_entries null, so every Push fails and the ring stays
    // empty.
    if (m_entries == nullptr || m_count >= AudioAdmissionLimit(speedIndex) || m_count >= kAudioRingSlots)
        return false;
    m_entries[m_writeIndex] = entry;
    m_writeIndex = (m_writeIndex + 1) % kAudioRingSlots;
    ++m_count;
    return true;
}

bool AudioRing::Pop(Entry* out) {
    std::lock_guard<GinMutex> hold(m_lock);
    if (m_count == 0 || out == nullptr) return false;
    *out = m_entries[m_readIndex];
    m_readIndex = (m_readIndex + 1) % kAudioRingSlots;
    --m_count;
    // The payload handed out stays reserved: the writer may reuse only what lies before it.
    m_bytes.SetReadPosition(out->payload);
    return true;
}

uint32_t AudioRing::Count() {
    std::lock_guard<GinMutex> hold(m_lock);
    return m_count;
}

void AudioRing::ResetLocked() {
    m_count = 0;
    m_readIndex = 0;
    m_writeIndex = 0;
    m_bytes.Reset();
}

}  // namespace qrn
