#pragma once
// Small helpers shared by the ring tests.
#include <atomic>
#include <cstdint>
#include <vector>

#include "playback/rings/AudioRing.h"
#include "playback/rings/VideoRing.h"

namespace qrn::ringtest {

// Byte rings small enough to wrap in a test; four margins, the least a ring accepts.
inline constexpr uint32_t kSmallMargin = 1000;
inline constexpr uint32_t kSmallCapacity = 4 * kSmallMargin;

inline VideoRing::Entry VideoEntry(uint32_t frameNumber, const uint8_t* payload = nullptr,
                                   uint32_t size = 0) {
    VideoRing::Entry entry;
    entry.frameNumber = frameNumber;
    entry.timestamp = static_cast<int64_t>(frameNumber) * 33333333;
    entry.payload = payload;
    entry.dataSize = size;
    return entry;
}

inline AudioRing::Entry AudioEntry(int64_t second, const uint8_t* payload = nullptr, uint32_t size = 0) {
    AudioRing::Entry entry;
    entry.timestamp = second * 1000000000;
    entry.payload = payload;
    entry.dataSize = size;
    return entry;
}

// A payload whose every byte depends on its sequence number and position.
inline std::vector<uint8_t> Pattern(uint32_t sequence, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(sequence * 131 + i * 7 + (i >> 8));
    return bytes;
}

}  // namespace qrn::ringtest
