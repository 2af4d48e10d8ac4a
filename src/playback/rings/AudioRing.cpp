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
    : m_bytes(byteRingCapacity, byteRingMargin) {}

bool AudioRing::Push(const Entry& entry, int speedIndex) {
    std::lock_guard<GinMutex> hold(m_lock);
    if (m_slots.Count() >= AudioAdmissionLimit(speedIndex)) return false;
    return m_slots.PushBack(entry);
}

bool AudioRing::Pop(Entry* out) {
    std::lock_guard<GinMutex> hold(m_lock);
    if (out == nullptr || !m_slots.PopFront(out)) return false;
    // The payload handed out stays reserved: the writer may reuse only what lies before it.
    m_bytes.SetReadPosition(out->payload);
    return true;
}

uint32_t AudioRing::Count() {
    std::lock_guard<GinMutex> hold(m_lock);
    return m_slots.Count();
}

void AudioRing::ResetLocked() {
    m_slots.Clear();
    m_bytes.Reset();
}

}  // namespace qrn
