#pragma once
// The sound of a simulated recording: a steady tone whose pitch tells the recording apart,
// IMA ADPCM coded one second at a time as the recorder stores it (32 blocks of 505 samples at
// 16160 samples per second, one 8192-byte chunk).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/codec/ImaAdpcm.h"

namespace qrn::recsim {

class ToneMaker {
public:
    static constexpr uint32_t kSampleRate = 16160;
    static constexpr std::size_t kBlocksPerSecond = kSampleRate / kImaAdpcmSamplesPerBlock;  // 32
    static constexpr std::size_t kChunkBytes = kBlocksPerSecond * kImaAdpcmBlockBytes;       // 8192
    static constexpr int kAmplitude = 12000;

    // The tone of recording `recording`: 400 Hz, 500 Hz, ... 1500 Hz, then round again.
    static double Frequency(int recording);

    explicit ToneMaker(int recording);
    // The next second of sound, continuing the tone's phase.
    std::vector<uint8_t> NextSecond();

private:
    double m_frequency;
    uint64_t m_sample = 0;
    ImaAdpcmEncoder m_encoder;
};

}  // namespace qrn::recsim
