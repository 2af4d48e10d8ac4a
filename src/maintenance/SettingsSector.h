#pragma once
// Fields of the card's settings sector (table address + 0x2400), which the recorder reads at
// start-up.
#include <cstdint>

namespace qrn::settings {

inline constexpr int kDigest = 0x00;  // 32 lowercase hex characters of the password's MD5, or zeros
inline constexpr int kDigestBytes = 32;
inline constexpr int kReservedFirst = 0x20;  // 7 bytes written as zero with the device settings
inline constexpr int kReservedBytes = 7;
inline constexpr int kTvOut = 0x27;  // 1 PAL, 0 NTSC
inline constexpr int kTimeZonePresent = 0x28;
inline constexpr int kTimeZone = 0x29;       // signed whole hours from UTC
inline constexpr int kResolution = 0x2A;     // 1 720P, 0 VGA
inline constexpr int kFrameRate = 0x2B;      // 1 30 fps, 0 15 fps
inline constexpr int kMicrophoneOff = 0x2C;  // 1 off, 0 on
inline constexpr int kGSensorX = 0x2D;       // sensitivities 1 to 20
inline constexpr int kGSensorY = 0x2E;
inline constexpr int kGSensorZ = 0x2F;
inline constexpr int kDevicePresent = 0x30;
inline constexpr uint8_t kPresentMark = 0x55;
inline constexpr int kGSensorMin = 1;
inline constexpr int kGSensorMax = 20;

}  // namespace qrn::settings
