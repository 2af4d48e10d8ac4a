/*
 * Converts G-sensor side data between its little-endian byte layout and structs, and applies the
 * per-axis gain. ScaleGSensorSamples takes the header's byte count and gains, parses each 8-byte
 * sample, and scales X, Y and Z with the matching gain. PackGSensorSamples turns the scaled
 * samples back into consecutive 8-byte records.
 */
#include "container/sidedata/GSensorSample.h"

#include <algorithm>

#include "base/LittleEndian.h"

namespace qrn {

GSensorHeader GSensorHeader::Parse(const uint8_t* bytes) {
    GSensorHeader header;
    header.byteCount = GetLE32(bytes + kByteCountOffset);
    // The three gain bytes are copied unchanged, and no range is imposed on them here.
    std::copy_n(bytes + kGainsOffset, header.gains.size(), header.gains.begin());
    return header;
}

std::array<uint8_t, GSensorHeader::kSize> GSensorHeader::Pack() const {
    std::array<uint8_t, kSize> out{};
    PutLE32(out.data() + kByteCountOffset, byteCount);
    std::copy(gains.begin(), gains.end(), out.begin() + kGainsOffset);
    return out;
}

GSensorSample GSensorSample::Parse(const uint8_t* bytes) {
    GSensorSample sample;
    sample.index = GetLE16(bytes + kIndexOffset);
    // The stored u16 is reinterpreted as two's complement, so 0xFFFF becomes -1 before any
    // scaling.
    sample.x = static_cast<int16_t>(GetLE16(bytes + kXOffset));
    sample.y = static_cast<int16_t>(GetLE16(bytes + kYOffset));
    sample.z = static_cast<int16_t>(GetLE16(bytes + kZOffset));
    return sample;
}

std::array<uint8_t, GSensorSample::kSize> GSensorSample::Pack() const {
    std::array<uint8_t, kSize> out{};
    PutLE16(out.data() + kIndexOffset, index);
    PutLE16(out.data() + kXOffset, static_cast<uint16_t>(x));
    PutLE16(out.data() + kYOffset, static_cast<uint16_t>(y));
    PutLE16(out.data() + kZOffset, static_cast<uint16_t>(z));
    return out;
}

int16_t ScaleGSensorValue(int16_t raw, uint8_t gain) {
    // Integer division truncates toward zero, as the scaling asks.
    const int32_t scaled = static_cast<int32_t>(raw) * (20 + gain) / 20;
    // Example: raw 1000 with gain 10 gives 1000 * 30 / 20 = 1500, which is clamped to 1024. Raw -7
    // with gain 1 gives -147 / 20 = -7. The int32 product stays small: at most 32767 * 275, about
    // 9 million.
    return static_cast<int16_t>(std::clamp(scaled, -kGSensorLimit, kGSensorLimit));
}

std::vector<GSensorSample> ScaleGSensorSamples(std::span<const uint8_t> data, const GSensorHeader& header) {
    // Example: byteCount 100 over 64 bytes of data gives min(100, 64) / 8 = 8 samples. A byteCount
    // of 12 gives 1 sample, and its 4 leftover bytes are ignored.
    const std::size_t count = std::min<std::size_t>(header.byteCount, data.size()) / GSensorSample::kSize;
    std::vector<GSensorSample> samples;
    samples.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        GSensorSample sample = GSensorSample::Parse(data.data() + i * GSensorSample::kSize);
        // gains[0], [1] and [2] go with X, Y and Z in that order, the same order the header stores
        // them.
        sample.x = ScaleGSensorValue(sample.x, header.gains[0]);
        sample.y = ScaleGSensorValue(sample.y, header.gains[1]);
        sample.z = ScaleGSensorValue(sample.z, header.gains[2]);
        samples.push_back(sample);
    }
    return samples;
}

std::vector<uint8_t> PackGSensorSamples(std::span<const GSensorSample> samples) {
    std::vector<uint8_t> out;
    out.reserve(samples.size() * GSensorSample::kSize);
    for (const GSensorSample& sample : samples) {
        const auto packed = sample.Pack();
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

}  // namespace qrn
