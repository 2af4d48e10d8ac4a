#pragma once
// Joining the side data of several recordings into one file: each recording's GPS, G-sensor and IQ
// records are appended after the previous ones with their frame indexes shifted by the number of
// video frames already written. Indexes are 16-bit and wrap.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "container/sidedata/GSensorSample.h"

namespace qrn {

class SideDataJoin {
public:
    // Appends the whole 32-byte GPS records of `stream` (a trailing partial record is dropped),
    // each index + shift.
    static void AppendGps(std::vector<uint8_t>& out, std::span<const uint8_t> stream, uint32_t shift);
    // The same for 8-byte G-sensor samples.
    static void AppendGSensor(std::vector<uint8_t>& out, std::span<const uint8_t> stream, uint32_t shift);
    // Appends the whole 24-byte IQ records; the shift is added to the records up to and including
    // the first one whose index is 0, the records after it are copied as they are.
    static void AppendIq(std::vector<uint8_t>& out, std::span<const uint8_t> stream, uint32_t shift);

    // Per output file: empties the buffers and forgets the first recording's headers.
    void Clear();
    // Appends one recording's three streams with the given shift. The first recording appended
    // after Clear gives the G-sensor gains and the IQ header (either may be null when absent).
    void AddRecording(std::span<const uint8_t> gps, std::span<const uint8_t> gsensor,
                      std::span<const uint8_t> iq, uint32_t shift, const std::array<uint8_t, 3>* gains,
                      const std::array<uint8_t, 12>* iqHeader);

    const std::vector<uint8_t>& Gps() const { return m_gps; }
    const std::vector<uint8_t>& GSensor() const { return m_gsensor; }
    const std::vector<uint8_t>& Iq() const { return m_iq; }
    // The 7-byte header of the joined G-sensor data: its byte count and the first recording's gains.
    GSensorHeader JoinedGSensorHeader() const;
    // The first recording's 12-byte IQ header (zeros when it had none).
    const std::array<uint8_t, 12>& IqHeaderBytes() const { return m_iqHeader; }

private:
    std::vector<uint8_t> m_gps;
    std::vector<uint8_t> m_gsensor;
    std::vector<uint8_t> m_iq;
    std::array<uint8_t, 3> m_gains{};
    std::array<uint8_t, 12> m_iqHeader{};
    bool m_haveFirst = false;
};

}  // namespace qrn
