/*
 * Serializes a GpsValEntry into a fixed 37-byte little-endian buffer. The u32 index comes first,
 * then the valid byte, then the four doubles at offsets 5, 13, 21 and 29.
 */
#include "container/sidedata/GpsValEntry.h"

#include <cstring>

#include "base/LittleEndian.h"

namespace qrn {
namespace {

void PutDouble(uint8_t* at, double value) {
    uint64_t bits;
    // memcpy copies the double's bit pattern into an integer. Writing it as two LE32 halves, low
    // half first, fixes the byte order independently of the host.
    std::memcpy(&bits, &value, sizeof bits);
    PutLE32(at, static_cast<uint32_t>(bits));
    PutLE32(at + 4, static_cast<uint32_t>(bits >> 32));
}

}  // namespace

std::array<uint8_t, GpsValEntry::kPackedSize> GpsValEntry::Pack() const {
    std::array<uint8_t, kPackedSize> packed{};
    PutLE32(packed.data(), index);
    packed[4] = valid;
    PutDouble(packed.data() + 5, latitude);
    PutDouble(packed.data() + 13, longitude);
    PutDouble(packed.data() + 21, speed);
    PutDouble(packed.data() + 29, direction);
    return packed;
}

}  // namespace qrn
