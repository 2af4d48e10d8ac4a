#pragma once
// Sizes of the engine's frame rings and staging regions, and how many frames a ring admits at
// each playback speed.
#include <cstdint>

namespace qrn {

inline constexpr uint32_t kVideoRingSlots = 1500;
inline constexpr uint32_t kAudioRingSlots = 50;

// A byte ring's margin is the largest payload it accepts: the writer always keeps that much
// room ahead of its write position before the end of the ring.
inline constexpr uint32_t kVideoByteRingBytes = 104857600;  // 0x6400000
inline constexpr uint32_t kVideoByteRingMargin = 2359296;   // 0x240000
inline constexpr uint32_t kAudioByteRingBytes = 2646000;
inline constexpr uint32_t kAudioByteRingMargin = 88200;

// Speed indices run from 0 (one fifth) to 8 (five times); 4 is normal speed.
inline constexpr int kSlowestSpeedIndex = 0;
inline constexpr int kNormalSpeedIndex = 4;
inline constexpr int kFastestSpeedIndex = 8;

// Fast speeds buffer more: k = index - 3 above normal speed, else 1. Out-of-range indices are
// taken as the nearest valid one, so a ring never admits more than its slots.
constexpr uint32_t AdmissionFactor(int speedIndex) {
    if (speedIndex > kFastestSpeedIndex) speedIndex = kFastestSpeedIndex;
    return speedIndex > 3 ? static_cast<uint32_t>(speedIndex - 3) : 1u;
}
constexpr uint32_t VideoAdmissionLimit(int speedIndex) {
    return 300u * AdmissionFactor(speedIndex);
}
constexpr uint32_t AudioAdmissionLimit(int speedIndex) {
    return 10u * AdmissionFactor(speedIndex);
}

static_assert(VideoAdmissionLimit(kFastestSpeedIndex) == kVideoRingSlots);
static_assert(AudioAdmissionLimit(kFastestSpeedIndex) == kAudioRingSlots);

}  // namespace qrn
