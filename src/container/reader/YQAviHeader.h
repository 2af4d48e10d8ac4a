#pragma once
// The 36-byte recording header block ("YQ AVI header"): "0040" followed by the 32-byte
// FileEntry in which the recorder describes a recording. Backups store it as "yqh1".
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/LittleEndian.h"

namespace qrn {

struct YQAviHeader {
    static constexpr std::size_t kSize = 36;
    static constexpr int kResolutionOffset = 15;
    static constexpr int kKeptIndexOffset = 16;  // the card table's byte 12, set by the catalogue
    static constexpr int kFpsOffset = 17;
    static constexpr int kStartTimeOffset = 18;  // 6 bytes: year - 2000, month, day, hour, minute, second
    static constexpr int kSizeMiBOffset = 24;    // u16, card form only
    static constexpr int kLockFlagsOffset = 26;  // the card table's byte 11, set by the catalogue
    static constexpr int kNoFramesOffset = 27;   // 1 when total frames is 0 (card form only)
    static constexpr int kHeaderByte321Offset = 28;
    static constexpr int kTotalFramesOffset = 32;

    std::array<uint8_t, kSize> bytes{};

    // The FileEntry part (bytes 4-35).
    const uint8_t* FileEntry() const { return bytes.data() + 4; }
    uint8_t ResolutionCode() const { return bytes[kResolutionOffset]; }
    uint8_t Fps() const { return bytes[kFpsOffset]; }
    uint32_t TotalFrames() const { return GetLE32(&bytes[kTotalFramesOffset]); }
};

// Resolution code of a picture size: 1 = 1280x720, 2 = 640x480, 3 = 720x480, 4 = 720x576,
// 5 = 1280x480 (two channels), 6 = 640x360 or 640x390, 0 = other.
uint8_t ResolutionCode(uint32_t width, uint32_t height);
// The name people see for a resolution code: "HD", "VGA", "NTSC", "PAL", "2CH", "WVGA", or
// empty for any other code.
const char* ResolutionName(uint8_t code);

}  // namespace qrn
