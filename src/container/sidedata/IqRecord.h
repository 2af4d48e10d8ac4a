#pragma once
// IQ side data: a 12-byte header ("YQIQ", byte count, one further u32) and 24-byte records that
// begin with a u16 frame index. The other 22 bytes of a record and the header's last u32 are the
// recorder's; they are carried unchanged and never interpreted.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/LittleEndian.h"

namespace qrn {

struct IqHeader {
    static constexpr std::size_t kSize = 12;
    static constexpr std::size_t kSignatureOffset = 0;  // "YQIQ"
    static constexpr std::size_t kByteCountOffset = 4;  // u32
    static constexpr std::size_t kExtraOffset = 8;      // u32, carried only

    uint32_t byteCount = 0;
    uint32_t extra = 0;

    // True when `bytes` holds at least 12 bytes beginning with "YQIQ".
    static bool HasSignature(std::span<const uint8_t> bytes) {
        return bytes.size() >= kSize && TagIs(bytes.data() + kSignatureOffset, "YQIQ", 4);
    }
    // `bytes` must hold at least 12 bytes; the signature is not checked.
    static IqHeader Parse(const uint8_t* bytes) {
        return IqHeader{GetLE32(bytes + kByteCountOffset), GetLE32(bytes + kExtraOffset)};
    }
    std::array<uint8_t, kSize> Pack() const {
        std::array<uint8_t, kSize> out{'Y', 'Q', 'I', 'Q'};
        PutLE32(out.data() + kByteCountOffset, byteCount);
        PutLE32(out.data() + kExtraOffset, extra);
        return out;
    }
};

namespace iq_record {
inline constexpr std::size_t kSize = 24;
inline constexpr std::size_t kIndex = 0;   // u16 video frame
inline constexpr std::size_t kOpaque = 2;  // 22 bytes
inline constexpr std::size_t kOpaqueSize = 22;

inline uint16_t Index(const uint8_t* record) {
    return GetLE16(record + kIndex);
}
inline void SetIndex(uint8_t* record, uint16_t index) {
    PutLE16(record + kIndex, index);
}

inline std::array<uint8_t, kSize> Make(uint16_t index, const std::array<uint8_t, kOpaqueSize>& opaque) {
    std::array<uint8_t, kSize> out{};
    PutLE16(out.data() + kIndex, index);
    for (std::size_t i = 0; i < kOpaqueSize; ++i) out[kOpaque + i] = opaque[i];
    return out;
}
}  // namespace iq_record

}  // namespace qrn
