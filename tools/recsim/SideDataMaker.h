#pragma once
// GPS fixes, G-sensor samples and IQ records of simulated recordings. One maker follows one
// drive: each recording's track starts where the previous recording's ended.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "container/sidedata/GpsRecord.h"

namespace qrn::recsim {

// Local time as the recorder keeps it: year - 2000, month, day, hour, minute, second.
using TimeBytes = std::array<uint8_t, 6>;
// `time` moved on by `seconds` (calendar-correct).
TimeBytes AddSeconds(const TimeBytes& time, int64_t seconds);

struct SideData {
    std::vector<uint8_t> gps;      // 32-byte records
    std::vector<uint8_t> gsensor;  // 8-byte samples
    std::vector<uint8_t> iq;       // 24-byte records
    std::array<uint8_t, 3> gains{};
    uint32_t iqExtra = 0;       // the IQ header's last word
    std::vector<GpsFix> fixes;  // the fixes behind `gps`, as made
};

class SideDataMaker {
public:
    static constexpr int kGSensorPerSecond = 10;
    // What one side-data area of a card recording can hold (32 KiB less its header).
    static constexpr std::size_t kMaxGpsRecords = (32768 - 8) / 32;
    static constexpr std::size_t kMaxGSensorSamples = (32768 - 8) / 8;
    static constexpr std::size_t kMaxIqRecords = (32768 - 12) / 24;
    static constexpr double kStartLatitude = 48.1372;
    static constexpr double kStartLongitude = 11.5756;
    static constexpr uint32_t kIqExtra = 1;

    // Status letter of the fix of second `second` of recording `recording`: the recording's form
    // ('A', 'B' or 'C' in turn), with one fix in four lost ('V').
    static uint8_t FixStatus(int recording, int second);
    // True when second `globalSecond` of the drive holds a bump (a pothole: sharp vertical jolt).
    static bool BumpSecond(int64_t globalSecond) { return globalSecond % 5 == 2; }

    // The streams of one recording: one fix and one IQ record at the first frame of every second,
    // ten G-sensor samples per second. `secondStarts[s]` is the first frame of second s; `frames`
    // the frames recorded. Streams longer than a card area holds are cut to fit.
    SideData Make(int recording, const TimeBytes& start, std::span<const uint32_t> secondStarts,
                  uint32_t frames, const std::array<uint8_t, 3>& gains);

    // Seconds driven so far (over every recording made).
    int64_t Elapsed() const { return m_elapsed; }

private:
    void Drive();  // one second further along the road

    double m_latitude = kStartLatitude;
    double m_longitude = kStartLongitude;
    double m_heading = 60.0;  // degrees from north
    double m_speedKmh = 45.0;
    int64_t m_elapsed = 0;
};

}  // namespace qrn::recsim
