#pragma once
// The side data of a recording: GPS fixes, G-sensor samples, IQ records, and its header block.
// Every read returns the stream's bytes, empty when the stream is absent.
#include <array>
#include <cstdint>
#include <vector>

namespace qrn {

class YQAVICodecInstance {
public:
    virtual ~YQAVICodecInstance() = default;

    virtual std::vector<uint8_t> ReadGpsData() = 0;
    // `header`, when given, receives the 7-byte G-sensor header (byte count, gains X, Y, Z).
    virtual std::vector<uint8_t> ReadGSensorData(std::array<uint8_t, 7>* header) = 0;
    // `header`, when given, receives the 12-byte IQ header.
    virtual std::vector<uint8_t> ReadIqData(std::array<uint8_t, 12>* header) = 0;
    // The recording's header block: 36 bytes (fewer for the old file format), empty when absent.
    virtual std::vector<uint8_t> ReadHeader() = 0;
};

}  // namespace qrn
