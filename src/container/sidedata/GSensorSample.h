#pragma once
// G-sensor side data: the 7-byte header (sample byte count, gain per axis) and the 8-byte samples
// (frame index, raw X, Y, Z counts), with the gain scaling applied before samples reach the graph.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qrn {

struct GSensorHeader {
    static constexpr std::size_t kSize = 7;
    static constexpr std::size_t kByteCountOffset = 0;  // u32
    static constexpr std::size_t kGainsOffset = 4;      // X, Y, Z, one byte each

    uint32_t byteCount = 0;  // bytes of sample data
    std::array<uint8_t, 3> gains{};

    // `bytes` must hold at least 7 bytes.
    static GSensorHeader Parse(const uint8_t* bytes);
    std::array<uint8_t, kSize> Pack() const;
};

struct GSensorSample {
    static constexpr std::size_t kSize = 8;
    static constexpr std::size_t kIndexOffset = 0;  // u16 video frame
    static constexpr std::size_t kXOffset = 2;      // i16 each
    static constexpr std::size_t kYOffset = 4;
    static constexpr std::size_t kZOffset = 6;

    uint16_t index = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;

    // `bytes` must hold at least 8 bytes.
    static GSensorSample Parse(const uint8_t* bytes);
    std::array<uint8_t, kSize> Pack() const;
};

// Largest magnitude a scaled axis value keeps.
inline constexpr int kGSensorLimit = 1024;

// raw x (1 + 0.05 x gain), truncated toward zero, clamped to -1024..1024. Computed exactly
// (raw x (20 + gain) / 20), so a product that is a whole number is never lost to rounding.
int16_t ScaleGSensorValue(int16_t raw, uint8_t gain);

// Scales the samples of `data` with the header's gains. The count is the header's byte count / 8,
// limited to the whole samples `data` holds. Indexes are copied unchanged.
std::vector<GSensorSample> ScaleGSensorSamples(std::span<const uint8_t> data, const GSensorHeader& header);

// The samples as the 8-byte records the graph takes.
std::vector<uint8_t> PackGSensorSamples(std::span<const GSensorSample> samples);

}  // namespace qrn
