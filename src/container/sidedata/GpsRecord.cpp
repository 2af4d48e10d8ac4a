/*
 * Converts 32-byte GPS records between bytes, stored fixed-point fields and decoded degrees and
 * km/h, in both directions. On the read side, Parse fills the fields and GpsRecordPosition picks
 * minutes or decimal form by the status letter, rejecting positions off the earth. DecodeGpsRecord
 * then layers each record over the previous entry, while DecodeGpsStream and DecodeGpsTrack chain
 * entries across a stream and across recordings. On the write side, MakeGpsRecord rounds degrees
 * and speed into integer parts and fraction digits through SplitFixed, then Pack lays them out.
 */
#include "container/sidedata/GpsRecord.h"

#include <algorithm>
#include <cmath>

#include "base/LittleEndian.h"
#include "container/ContainerTrace.h"

namespace qrn {
namespace {

double Fraction(uint32_t fraction, uint8_t digits) {
    // Example: fraction 1234 with 4 digits gives 0.1234.
    return fraction / std::pow(10.0, digits);
}

bool IsFix(uint8_t status) {
    // 'V' is not a fix here; DecodeGpsRecord and MakeGpsRecord handle it separately.
    return status == 'A' || status == 'B' || status == 'C';
}

// Splits |value| into whole units and `digits` fraction digits, rounded, with the carry kept in
// the whole part.
void SplitFixed(double value, uint32_t scale, uint64_t* whole, uint32_t* fraction) {
    // The sign is dropped because callers store the hemisphere separately. Example: 12.34567 at
    // scale 10000 rounds to 123457, giving whole 12 and fraction 3457.
    const double scaled = std::round(std::fabs(value) * scale);
    uint64_t total = 0;  // NaN stays 0
    // Caps the total at 10^15 so the uint64_t cast stays in range for huge or infinite inputs. NaN
    // fails both tests and stays 0.
    if (scaled >= 1e15)
        total = static_cast<uint64_t>(1e15);
    else if (scaled > 0)
        total = static_cast<uint64_t>(scaled);
    *whole = total / scale;
    *fraction = static_cast<uint32_t>(total % scale);
}

uint16_t ClampU16(uint64_t value) {
    // Saturates rather than wrapping, so an oversized whole part is stored as 65535.
    return static_cast<uint16_t>(std::min<uint64_t>(value, 0xFFFF));
}

// Minutes form: ddmm (or dddmm) with 4 fraction digits of minutes.
void PutMinutesForm(double degrees, uint16_t* value, uint16_t* fraction, uint8_t* digits) {
    uint64_t minutes = 0;
    uint32_t frac = 0;
    // Rounding in minutes lets a carry reach whole minutes and degrees. Example: 51.5 degrees is
    // 3090 minutes, stored as value 5130 (51 degrees, 30 minutes) with fraction 0.
    SplitFixed(degrees * 60.0, 10000, &minutes, &frac);
    *value = ClampU16((minutes / 60) * 100 + minutes % 60);
    *fraction = static_cast<uint16_t>(frac);
    *digits = 4;
}

void PutDecimalForm(double degrees, uint16_t* value, uint16_t* fraction, uint8_t* digits) {
    uint64_t whole = 0;
    uint32_t frac = 0;
    // Example: 12.5 degrees gives value 12, fraction 5000 and digits 4; the sign is lost, as the
    // decimal form keeps none.
    SplitFixed(degrees, 10000, &whole, &frac);
    *value = ClampU16(whole);
    *fraction = static_cast<uint16_t>(frac);
    *digits = 4;
}

}  // namespace

GpsRecord GpsRecord::Parse(const uint8_t* p) {
    using namespace gps_record;
    GpsRecord r;
    r.index = GetLE16(p + kIndex);
    r.status = p[kStatus];
    r.latitude = GetLE16(p + kLatitude);
    r.latitudeFraction = GetLE16(p + kLatitudeFraction);
    r.latitudeDigits = p[kLatitudeDigits];
    r.latitudeHemisphere = p[kLatitudeHemisphere];
    r.longitude = GetLE16(p + kLongitude);
    r.longitudeFraction = GetLE16(p + kLongitudeFraction);
    r.longitudeDigits = p[kLongitudeDigits];
    r.longitudeHemisphere = p[kLongitudeHemisphere];
    r.speed = GetLE16(p + kSpeed);
    r.speedFraction = p[kSpeedFraction];
    r.speedDigits = p[kSpeedDigits];
    r.direction = GetLE16(p + kDirection);
    std::copy_n(p + kUnused1, r.unused1.size(), r.unused1.begin());
    std::copy_n(p + kYear, r.time.size(), r.time.begin());
    std::copy_n(p + kUnused2, r.unused2.size(), r.unused2.begin());
    return r;
}

std::array<uint8_t, gps_record::kSize> GpsRecord::Pack() const {
    using namespace gps_record;
    std::array<uint8_t, kSize> out{};
    uint8_t* p = out.data();
    PutLE16(p + kIndex, index);
    p[kStatus] = status;
    PutLE16(p + kLatitude, latitude);
    PutLE16(p + kLatitudeFraction, latitudeFraction);
    p[kLatitudeDigits] = latitudeDigits;
    p[kLatitudeHemisphere] = latitudeHemisphere;
    PutLE16(p + kLongitude, longitude);
    PutLE16(p + kLongitudeFraction, longitudeFraction);
    p[kLongitudeDigits] = longitudeDigits;
    p[kLongitudeHemisphere] = longitudeHemisphere;
    PutLE16(p + kSpeed, speed);
    p[kSpeedFraction] = speedFraction;
    p[kSpeedDigits] = speedDigits;
    PutLE16(p + kDirection, direction);
    std::copy(unused1.begin(), unused1.end(), p + kUnused1);
    std::copy(time.begin(), time.end(), p + kYear);
    std::copy(unused2.begin(), unused2.end(), p + kUnused2);
    return out;
}

double GpsMinutesToDegrees(uint16_t value, uint16_t fraction, uint8_t digits, uint8_t hemisphere) {
    // value / 100 is integer division, which splits ddmm into degrees and minutes. Example: value
    // 5130, fraction 5000, digits 4 gives 51 + (30 + 0.5) / 60 = 51.508333. Any hemisphere byte
    // other than 'N' or 'E' negates the result.
    const double degrees = value / 100 + ((value % 100) + Fraction(fraction, digits)) / 60.0;
    return (hemisphere == 'N' || hemisphere == 'E') ? degrees : -degrees;
}

double GpsDecimalDegrees(uint16_t value, uint16_t fraction, uint8_t digits) {
    return value + Fraction(fraction, digits);
}

double GpsSpeedKmh(uint8_t status, uint16_t value, uint8_t fraction, uint8_t digits) {
    const double speed = value + Fraction(fraction, digits);
    // Only 'A' converts from knots at 1.852 km/h each, so 10 knots becomes 18.52 km/h.
    return status == 'A' ? speed * 1.852 : speed;
}

bool IsPositionOnEarth(double latitude, double longitude) {
    return latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0;
}

std::optional<GpsPosition> GpsRecordPosition(const GpsRecord& r) {
    if (!IsFix(r.status)) return std::nullopt;
    GpsPosition position;
    // The decimal form has no sign, so for 'B' the hemisphere bytes are not read.
    if (r.status == 'B') {
        position.latitude = GpsDecimalDegrees(r.latitude, r.latitudeFraction, r.latitudeDigits);
        position.longitude = GpsDecimalDegrees(r.longitude, r.longitudeFraction, r.longitudeDigits);
    } else {
        position.latitude =
            GpsMinutesToDegrees(r.latitude, r.latitudeFraction, r.latitudeDigits, r.latitudeHemisphere);
        position.longitude =
            GpsMinutesToDegrees(r.longitude, r.longitudeFraction, r.longitudeDigits, r.longitudeHemisphere);
    }
    // Example: an erased record's latitude value 0xFFFF decodes to over 655 degrees and is
    // rejected here.
    if (!IsPositionOnEarth(position.latitude, position.longitude)) return std::nullopt;
    return position;
}

GpsValEntry DecodeGpsRecord(const GpsRecord& r, const GpsValEntry& previous) {
    // Starting from a copy of previous means fields not written below keep their last values. For
    // 'V' that keeps the last position, speed and direction, with valid set to 0.
    GpsValEntry entry = previous;
    // Letters other than 'A', 'B', 'C' and 'V' leave even the index unchanged.
    if (!IsFix(r.status) && r.status != 'V') return entry;
    entry.index = r.index;
    const std::optional<GpsPosition> position = GpsRecordPosition(r);
    if (!position) {
        // Reached for 'V' and for fixes off the earth; both update only the index and valid.
        entry.valid = 0;
        return entry;
    }
    entry.valid = 1;
    entry.latitude = position->latitude;
    entry.longitude = position->longitude;
    entry.speed = GpsSpeedKmh(r.status, r.speed, r.speedFraction, r.speedDigits);
    entry.direction = r.direction;
    return entry;
}

std::vector<GpsValEntry> DecodeGpsStream(std::span<const uint8_t> stream) {
    const std::size_t count = stream.size() / gps_record::kSize;
    if (stream.size() % gps_record::kSize != 0)
        CONTAINER_TRACE("GpsRecord::DecodeGpsStream - %zu trailing bytes ignored \n",
                        stream.size() % gps_record::kSize);
    std::vector<GpsValEntry> entries;
    entries.reserve(count);
    // Each stream starts from a default entry, so 'V' records before the first fix give zero
    // coordinates with valid 0.
    GpsValEntry previous;
    std::size_t offEarth = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const GpsRecord record = GpsRecord::Parse(stream.data() + i * gps_record::kSize);
        // Counted only for the trace, because DecodeGpsRecord already treats these records as no
        // fix.
        if (IsFix(record.status) && !GpsRecordPosition(record)) ++offEarth;
        previous = DecodeGpsRecord(record, previous);
        // Every record yields exactly one entry, ignored letters included, so entry i always
        // matches record i.
        entries.push_back(previous);
    }
    if (offEarth > 0)
        CONTAINER_TRACE("GpsRecord::DecodeGpsStream - %zu fixes off the earth taken as no fix \n", offEarth);
    return entries;
}

std::vector<GpsTrackPoint> DecodeGpsTrack(std::span<const GpsTrackStream> streams) {
    std::vector<GpsTrackPoint> points;
    // Holds the sum of frameCount over all earlier recordings. Example: frame counts 900 and 600
    // put the third recording's frame 10 at index 1510.
    uint64_t frameOffset = 0;
    for (std::size_t r = 0; r < streams.size(); ++r) {
        const std::vector<GpsValEntry> entries = DecodeGpsStream(streams[r].stream);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            GpsTrackPoint point;
            point.recording = static_cast<uint32_t>(r);
            point.point = static_cast<uint32_t>(i);
            point.value = entries[i];
            point.value.index = static_cast<uint32_t>(entries[i].index + frameOffset);
            points.push_back(point);
        }
        // Added after the recording's points, so the first recording keeps its own indexes.
        frameOffset += streams[r].frameCount;
    }
    return points;
}

GpsRecord MakeGpsRecord(const GpsFix& fix) {
    GpsRecord r;
    r.index = fix.index;
    r.status = fix.status;
    r.direction = fix.direction;
    r.time = fix.time;
    // Hemispheres come from the sign even for 'V', so a negative coordinate gets 'S' or 'W'.
    r.latitudeHemisphere = fix.latitude < 0 ? 'S' : 'N';
    r.longitudeHemisphere = fix.longitude < 0 ? 'W' : 'E';
    // Non-fix statuses return here, leaving coordinates, speed and digit counts at 0.
    if (!IsFix(fix.status)) return r;

    if (fix.status == 'B') {
        PutDecimalForm(fix.latitude, &r.latitude, &r.latitudeFraction, &r.latitudeDigits);
        PutDecimalForm(fix.longitude, &r.longitude, &r.longitudeFraction, &r.longitudeDigits);
    } else {
        PutMinutesForm(fix.latitude, &r.latitude, &r.latitudeFraction, &r.latitudeDigits);
        PutMinutesForm(fix.longitude, &r.longitude, &r.longitudeFraction, &r.longitudeDigits);
    }
    // Example for 'A': 18.52 km/h is stored as 10 knots, while 'B' and 'C' store km/h unchanged.
    const double stored = fix.status == 'A' ? fix.speedKmh / 1.852 : fix.speedKmh;
    uint64_t whole = 0;
    uint32_t fraction = 0;
    SplitFixed(stored, 100, &whole, &fraction);
    // A speed too large for 16 bits saturates to 65535.99 rather than wrapping.
    if (whole > 0xFFFF) {
        whole = 0xFFFF;
        fraction = 99;
    }
    r.speed = static_cast<uint16_t>(whole);
    r.speedFraction = static_cast<uint8_t>(fraction);
    r.speedDigits = 2;
    return r;
}

std::array<uint8_t, gps_record::kSize> WriteGpsRecord(const GpsFix& fix) {
    // Pack writes each field at its gps_record offset, with multi-byte fields little-endian.
    return MakeGpsRecord(fix).Pack();
}

}  // namespace qrn
