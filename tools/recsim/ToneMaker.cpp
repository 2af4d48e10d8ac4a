/*
 * Makes a recording's sound one second at a time: 16160 sine samples at the recording's pitch,
 * numbered on across calls so each second continues the wave, then IMA ADPCM coded.
 */
#include "ToneMaker.h"

#include <cmath>
#include <numbers>

namespace qrn::recsim {

static_assert(ToneMaker::kBlocksPerSecond * kImaAdpcmSamplesPerBlock == ToneMaker::kSampleRate,
              "one second is a whole number of blocks");

double ToneMaker::Frequency(int recording) {
    // Recording 13 gives 13 % 12 = 1, so 500 Hz.
    return 400.0 + 100.0 * (recording % 12);
}

ToneMaker::ToneMaker(int recording) : m_frequency(Frequency(recording)) {}

std::vector<uint8_t> ToneMaker::NextSecond() {
    std::vector<int16_t> samples(kSampleRate);
    for (auto& sample : samples) {
        const double t = static_cast<double>(m_sample++) / kSampleRate;
        sample =
            static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * std::numbers::pi * m_frequency * t)));
    }
    return m_encoder.Encode(samples);
}

}  // namespace qrn::recsim
