#pragma once
// One decoded GPS fix, as the engine, the video output, the map and the exports share it.
#include <array>
#include <cstdint>

namespace qrn {

struct GpsValEntry {
    static constexpr std::size_t kPackedSize = 37;

    uint32_t index = 0;    // the video frame the fix belongs to
    uint8_t valid = 0;     // 1 for a fix ('A', 'B', 'C'), 0 for 'V'
    double latitude = 0;   // degrees, north positive
    double longitude = 0;  // degrees, east positive
    double speed = 0;      // km/h
    double direction = 0;  // degrees

    // The 37-byte packed form (little-endian, no padding).
    std::array<uint8_t, kPackedSize> Pack() const;
};

}  // namespace qrn
