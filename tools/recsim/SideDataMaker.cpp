/*
 * Simulates a drive and turns it into per-second side data for one recording: GPS fixes, G-sensor
 * samples and IQ records. Make walks the recording's seconds using the first frame number of each.
 * For every second it records the drive's current state, then Drive moves the car on by one
 * second. Position, heading and the elapsed-second counter live in the maker, so calling Make for
 * successive recordings continues one drive. Fixed speed and heading curves, plus noise seeded
 * from the global second, make the output repeat for the same sequence of calls.
 */
#include "SideDataMaker.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>

#include "container/sidedata/GSensorSample.h"
#include "container/sidedata/IqRecord.h"

namespace qrn::recsim {
namespace {

// Approximate metres per degree of latitude, and of longitude at the equator.
constexpr double kMetresPerDegree = 111320.0;

// The road: speed and heading change smoothly with the seconds driven.
double SpeedAt(double t) {
    // Swings between 15 and 75 km/h.
    return 45.0 + 30.0 * std::sin(t / 17.0);
}
double HeadingAt(double t) {
    // Swings between -10 and 130 degrees; fixes fold it into 0 to 359.
    return 60.0 + 70.0 * std::sin(t / 40.0);
}
// Turn rate and acceleration are the derivatives of HeadingAt and SpeedAt, so the sensor readings
// agree with the track.
double TurnRateAt(double t) {
    return 70.0 / 40.0 * std::cos(t / 40.0);
}  // degrees per second
double AccelerationAt(double t) {
    return 30.0 / 17.0 * std::cos(t / 17.0);
}  // km/h per second

// Small repeatable sensor noise in -range..range.
int Noise(uint64_t seed, int range) {
    // One step of a 64-bit linear congruential generator. Only the high bits are used, taken
    // modulo 2 * range + 1: range 6 gives the 13 values -6 to 6.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((seed >> 33) % static_cast<uint64_t>(2 * range + 1)) - range;
}

int16_t Clamp16(long value) {
    return static_cast<int16_t>(std::clamp<long>(value, -32768, 32767));
}

}  // namespace

TimeBytes AddSeconds(const TimeBytes& time, int64_t seconds) {
    std::tm when{};
    // TimeBytes counts the year from 2000, std::tm from 1900.
    when.tm_year = time[0] + 100;
    when.tm_mon = time[1] - 1;
    when.tm_mday = time[2];
    when.tm_hour = time[3];
    when.tm_min = time[4];
    when.tm_sec = static_cast<int>(time[5] + seconds);
    // timegm reads the fields as UTC, so no daylight-saving shift applies. Overflow carries
    // upward: 08:00:59 plus 3 seconds becomes 08:01:02, and days and months roll over likewise.
    timegm(&when);  // normalises the fields
    return {static_cast<uint8_t>(when.tm_year - 100), static_cast<uint8_t>(when.tm_mon + 1),
            static_cast<uint8_t>(when.tm_mday),       static_cast<uint8_t>(when.tm_hour),
            static_cast<uint8_t>(when.tm_min),        static_cast<uint8_t>(when.tm_sec)};
}

uint8_t SideDataMaker::FixStatus(int recording, int second) {
    // Every fourth second, phased by the recording, gets 'V', and the rest get 'A', 'B' or 'C' by
    // recording. For recording 1, seconds 2 and 6 are 'V' and the others 'B'.
    if ((second + recording) % 4 == 3) return 'V';
    return static_cast<uint8_t>("ABC"[recording % 3]);
}

void SideDataMaker::Drive() {
    const double t = static_cast<double>(m_elapsed);
    m_speedKmh = SpeedAt(t);
    m_heading = HeadingAt(t);
    // Metres covered in one second: 72 km/h gives 20 m.
    const double metres = m_speedKmh / 3.6;
    const double radians = m_heading * std::numbers::pi / 180.0;
    // Heading 0 is north and 90 east. Longitude uses the updated latitude, since a degree of
    // longitude shrinks with the cosine of latitude.
    m_latitude += metres * std::cos(radians) / kMetresPerDegree;
    m_longitude +=
        metres * std::sin(radians) / (kMetresPerDegree * std::cos(m_latitude * std::numbers::pi / 180.0));
    ++m_elapsed;
}

SideData SideDataMaker::Make(int recording, const TimeBytes& start, std::span<const uint32_t> secondStarts,
                             uint32_t frames, const std::array<uint8_t, 3>& gains) {
    SideData out;
    out.gains = gains;
    out.iqExtra = kIqExtra;
    for (std::size_t s = 0; s < secondStarts.size(); ++s) {
        const uint32_t first = secondStarts[s];
        // A second's frames run up to the next second's first frame; the last second runs up to
        // the frame total.
        const uint32_t end = s + 1 < secondStarts.size() ? secondStarts[s + 1] : frames;
        const double t = static_cast<double>(m_elapsed);
        const int64_t globalSecond = m_elapsed;

        GpsFix fix;
        fix.status = FixStatus(recording, static_cast<int>(s));
        fix.index = static_cast<uint16_t>(first);
        fix.latitude = m_latitude;
        fix.longitude = m_longitude;
        fix.speedKmh = SpeedAt(t);
        // Folds the heading into 0 to 359: 359.6 rounds to 360, and the final % 360 makes it 0.
        fix.direction = static_cast<uint16_t>(std::lround(std::fmod(HeadingAt(t) + 360.0, 360.0)) % 360);
        fix.time = AddSeconds(start, static_cast<int64_t>(s));
        // Fixes beyond kMaxGpsRecords are dropped, but the drive still moves on.
        if (out.fixes.size() < kMaxGpsRecords) {
            out.fixes.push_back(fix);
            const auto record = WriteGpsRecord(fix);
            out.gps.insert(out.gps.end(), record.begin(), record.end());
        }

        // Seconds without frames get no G-sensor samples.
        if (end > first) {
            for (int j = 0;
                 j < kGSensorPerSecond && out.gsensor.size() / GSensorSample::kSize < kMaxGSensorSamples;
                 ++j) {
                const double at = t + j / static_cast<double>(kGSensorPerSecond);
                // The seed depends only on the global second and the sample number, so the noise
                // repeats for the same drive however it is split into recordings.
                const uint64_t seed =
                    static_cast<uint64_t>(globalSecond) * kGSensorPerSecond + static_cast<uint64_t>(j);
                GSensorSample sample;
                // Spreads samples across the second's frames: with frames 30 to 60 and j at half
                // of kGSensorPerSecond, the index is 45.
                sample.index = static_cast<uint16_t>(first + (end - first) * static_cast<uint32_t>(j) /
                                                                 kGSensorPerSecond);
                long x = std::lround(TurnRateAt(at) * 25.0) + Noise(seed, 6);
                long y = std::lround(AccelerationAt(at) * 30.0) + Noise(seed + 1000003, 6);
                // Z rests at 256 with wider noise; each axis offsets its seed so the three noises
                // differ.
                long z = 256 + Noise(seed + 2000003, 10);
                // Seconds that BumpSecond picks get a spike on samples 3 to 5.
                if (BumpSecond(globalSecond)) {
                    if (j == 3) z += 700, x += 120;
                    if (j == 4) z -= 650;
                    if (j == 5) z += 300;
                }
                sample.x = Clamp16(x);
                sample.y = Clamp16(y);
                sample.z = Clamp16(z);
                const auto packed = sample.Pack();
                out.gsensor.insert(out.gsensor.end(), packed.begin(), packed.end());
            }
        }

        // One IQ record per second, up to kMaxIqRecords, keyed by the second's first frame.
        if (out.iq.size() / iq_record::kSize < kMaxIqRecords) {
            std::array<uint8_t, iq_record::kOpaqueSize> opaque{};
            for (std::size_t i = 0; i < opaque.size(); ++i)
                opaque[i] =
                    static_cast<uint8_t>(recording * 37 + static_cast<int>(s) * 11 + static_cast<int>(i) * 5);
            const auto record = iq_record::Make(static_cast<uint16_t>(first), opaque);
            out.iq.insert(out.iq.end(), record.begin(), record.end());
        }
        // Runs after the second is recorded, so each fix shows where the car was at that second's
        // start.
        Drive();
    }
    return out;
}

}  // namespace qrn::recsim
