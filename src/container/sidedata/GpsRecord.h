#pragma once
// The recorder's 32-byte GPS record (a recording's GPS stream and the GPS log file), its
// decoding into GpsValEntry, and the writer the simulator uses to make records.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "container/sidedata/GpsValEntry.h"

namespace qrn {

// Field offsets of the record; all multi-byte fields are little-endian.
namespace gps_record {
inline constexpr std::size_t kSize = 32;
inline constexpr std::size_t kIndex = 0;               // u16: video frame (stream) or segment (log)
inline constexpr std::size_t kStatus = 2;              // 'A', 'B', 'C' or 'V'
inline constexpr std::size_t kLatitude = 3;            // u16 integer part
inline constexpr std::size_t kLatitudeFraction = 5;    // u16 fraction digits as an integer
inline constexpr std::size_t kLatitudeDigits = 7;      // number of fraction digits
inline constexpr std::size_t kLatitudeHemisphere = 8;  // 'N' or 'S'
inline constexpr std::size_t kLongitude = 9;
inline constexpr std::size_t kLongitudeFraction = 11;
inline constexpr std::size_t kLongitudeDigits = 13;
inline constexpr std::size_t kLongitudeHemisphere = 14;  // 'E' or 'W'
inline constexpr std::size_t kSpeed = 15;                // u16 integer part
inline constexpr std::size_t kSpeedFraction = 17;        // u8
inline constexpr std::size_t kSpeedDigits = 18;
inline constexpr std::size_t kDirection = 19;  // u16 whole degrees
inline constexpr std::size_t kUnused1 = 21;    // 2 bytes, carried only
inline constexpr std::size_t kYear = 23;       // year - 2000; then month, day, hour, minute, second
inline constexpr std::size_t kUnused2 = 29;    // 3 bytes, carried only
}  // namespace gps_record

// One record, field by field, exactly as stored.
struct GpsRecord {
    uint16_t index = 0;
    uint8_t status = 'V';
    uint16_t latitude = 0;  // 'A'/'C': ddmm; 'B': whole degrees
    uint16_t latitudeFraction = 0;
    uint8_t latitudeDigits = 0;
    uint8_t latitudeHemisphere = 'N';
    uint16_t longitude = 0;  // 'A'/'C': dddmm; 'B': whole degrees
    uint16_t longitudeFraction = 0;
    uint8_t longitudeDigits = 0;
    uint8_t longitudeHemisphere = 'E';
    uint16_t speed = 0;  // 'A': knots; 'B'/'C': km/h
    uint8_t speedFraction = 0;
    uint8_t speedDigits = 0;
    uint16_t direction = 0;
    std::array<uint8_t, 2> unused1{};
    std::array<uint8_t, 6> time{};  // year - 2000, month, day, hour, minute, second
    std::array<uint8_t, 3> unused2{};

    // `bytes` must hold at least 32 bytes.
    static GpsRecord Parse(const uint8_t* bytes);
    std::array<uint8_t, gps_record::kSize> Pack() const;
};

// Minutes form ('A', 'C'): value = ddmm / dddmm, fraction / 10^digits minutes; negative unless
// the hemisphere byte is 'N' or 'E'.
double GpsMinutesToDegrees(uint16_t value, uint16_t fraction, uint8_t digits, uint8_t hemisphere);
// Decimal form ('B'): value + fraction / 10^digits, no sign.
double GpsDecimalDegrees(uint16_t value, uint16_t fraction, uint8_t digits);
// Speed in km/h: knots for 'A', km/h as stored for 'B' and 'C'.
double GpsSpeedKmh(uint8_t status, uint16_t value, uint8_t fraction, uint8_t digits);

// A decoded position, degrees north and east positive.
struct GpsPosition {
    double latitude = 0;
    double longitude = 0;
};

// True for a latitude within +-90 and a longitude within +-180 degrees. Erased or damaged
// records (all 0xFF bytes) decode to values far outside and are no fix.
bool IsPositionOnEarth(double latitude, double longitude);
// The position of a fix record in the form its letter names ('A', 'C' minutes, 'B' decimal);
// nothing for any other letter or for a position off the earth.
std::optional<GpsPosition> GpsRecordPosition(const GpsRecord& record);

// Decodes one record on top of the previous entry: a fix ('A', 'B', 'C') fills every field, 'V'
// changes only the index and clears valid, any other letter returns `previous` unchanged. A fix
// whose position is off the earth is taken as 'V'.
GpsValEntry DecodeGpsRecord(const GpsRecord& record, const GpsValEntry& previous);

// Decodes a GPS stream (whole 32-byte records; a trailing partial record is ignored) into one
// entry per record, starting from an all-zero entry. Serves both the current recording's track
// and the multi-recording route.
std::vector<GpsValEntry> DecodeGpsStream(std::span<const uint8_t> stream);

// One recording's GPS stream for the route loader, with its video frame count.
struct GpsTrackStream {
    std::span<const uint8_t> stream;
    uint32_t frameCount = 0;
};

// One point of a route over several recordings.
struct GpsTrackPoint {
    uint32_t recording = 0;  // position of its recording in the list given
    uint32_t point = 0;      // position within that recording's own entries
    GpsValEntry value;       // index made continuous: frame index + frames of the earlier recordings
};

// Decodes several recordings' GPS streams, each on its own (from an all-zero entry), into one
// list in order, with frame indexes continuous over the recordings.
std::vector<GpsTrackPoint> DecodeGpsTrack(std::span<const GpsTrackStream> streams);

// What the simulator gives to make a record. Coordinates are signed degrees (north and east
// positive), speed in km/h; they are stored in the form the status letter names ('A' minutes form
// and knots, 'B' decimal form, 'C' minutes form and km/h; 'V' stores no position).
struct GpsFix {
    uint8_t status = 'V';
    uint16_t index = 0;
    double latitude = 0;
    double longitude = 0;
    double speedKmh = 0;
    uint16_t direction = 0;
    std::array<uint8_t, 6> time{};  // year - 2000, month, day, hour, minute, second
};

// Coordinates keep 4 fraction digits (minutes for 'A'/'C', degrees for 'B'), speed 2.
GpsRecord MakeGpsRecord(const GpsFix& fix);
std::array<uint8_t, gps_record::kSize> WriteGpsRecord(const GpsFix& fix);

}  // namespace qrn
