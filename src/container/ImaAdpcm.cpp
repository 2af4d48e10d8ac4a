/*
 * Decodes and encodes IMA ADPCM in fixed-size blocks: a header with the first sample as a
 * little-endian 16-bit value and the starting step index, then 4-bit codes packed low nibble
 * first. Both directions go through ExpandNibble, so the encoder tracks exactly the predictor the
 * decoder rebuilds. The decoder starts each block afresh from its header, while the encoder
 * carries its step index into the next block through m_stepIndex, so one encoder object must see a
 * stream's blocks in order.
 */
#include "container/ImaAdpcm.h"

#include <algorithm>

#include "base/LittleEndian.h"
#include "base/Trace.h"

#define CONTAINER_TRACE(...) QRN_TRACE_AT("container", __VA_ARGS__)

namespace qrn {
namespace {

constexpr int16_t kStepTable[kImaAdpcmMaxStepIndex + 1] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the whole code, sign bit included, so both halves match: magnitudes 0 to 3 lower the
// step index by one, 4 to 7 raise it by 2 to 8.
constexpr int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Predictor and step index of one channel while a block is walked.
struct ImaState {
    int predictor = 0;
    int stepIndex = 0;
};

// Expands one 4-bit code and moves the state on (shift-and-add form of the standard).
int16_t ExpandNibble(ImaState& state, unsigned code) {
    const int step = kStepTable[state.stepIndex];
    // Example at step index 0 (step 7) with code 5: 7>>3 is 0, bit 4 adds 7, bit 1 adds 7>>2 = 1,
    // so the predictor rises by 8 and the index by 4.
    int diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    state.predictor += (code & 8) ? -diff : diff;
    // Keeps the predictor in 16-bit range so the cast below cannot wrap.
    state.predictor = std::clamp(state.predictor, -32768, 32767);
    state.stepIndex = std::clamp(state.stepIndex + kIndexTable[code & 15], 0, kImaAdpcmMaxStepIndex);
    return static_cast<int16_t>(state.predictor);
}

// Chooses the code whose expansion comes nearest the sample from below the step (the standard
// encoder's successive approximation), then expands it so encoder and decoder stay in step.
uint8_t EncodeSample(ImaState& state, int sample) {
    // Example: predictor 0, step 7, sample 10: diff 10 sets bit 4 and leaves 3, the halved step 3
    // sets bit 2 and leaves 0, step 1 is not reached, so code 6 expands to 0 + 7 + 3 = 10.
    int step = kStepTable[state.stepIndex];
    int diff = sample - state.predictor;
    unsigned code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    if (diff >= step) {
        code |= 4;
        diff -= step;
    }
    step >>= 1;
    if (diff >= step) {
        code |= 2;
        diff -= step;
    }
    step >>= 1;
    if (diff >= step) code |= 1;
    ExpandNibble(state, code);
    return static_cast<uint8_t>(code);
}

void PutSample(uint8_t* at, int16_t sample) {
    PutLE16(at, static_cast<uint16_t>(sample));
}

}  // namespace

std::size_t DecodeImaAdpcm(const uint8_t* input, std::size_t inputSize, uint8_t* output,
                           std::size_t outputCapacity) {
    if (input == nullptr || output == nullptr) return 0;
    // Only whole blocks that also fit the output are decoded; a trailing partial block is left out
    // and the return value counts only bytes written.
    const std::size_t blocks =
        std::min(inputSize / kImaAdpcmBlockBytes, outputCapacity / kImaAdpcmDecodedBlockBytes);
    bool clampedIndex = false;
    for (std::size_t b = 0; b < blocks; ++b) {
        const uint8_t* block = input + b * kImaAdpcmBlockBytes;
        uint8_t* out = output + b * kImaAdpcmDecodedBlockBytes;
        ImaState state;
        state.predictor = static_cast<int16_t>(GetLE16(block));
        state.stepIndex = block[2];
        if (state.stepIndex > kImaAdpcmMaxStepIndex) {
            state.stepIndex = kImaAdpcmMaxStepIndex;
            clampedIndex = true;
        }
        PutSample(out, static_cast<int16_t>(state.predictor));
        out += 2;
        for (std::size_t i = 4; i < kImaAdpcmBlockBytes; ++i) {
            PutSample(out, ExpandNibble(state, block[i] & 0x0F));
            PutSample(out + 2, ExpandNibble(state, block[i] >> 4));
            out += 4;
        }
    }
    // Reported once per call rather than once per clamped block.
    if (clampedIndex) CONTAINER_TRACE("ImaAdpcm::Decode - step index above 88 in a block header \n");
    return blocks * kImaAdpcmDecodedBlockBytes;
}

void ImaAdpcmEncoder::EncodeBlock(const int16_t* samples, uint8_t* block) {
    ImaState state;
    state.predictor = samples[0];
    state.stepIndex = m_stepIndex;
    PutSample(block, samples[0]);
    block[2] = static_cast<uint8_t>(m_stepIndex);
    block[3] = 0;
    for (std::size_t i = 0; i < (kImaAdpcmSamplesPerBlock - 1) / 2; ++i) {
        const uint8_t low = EncodeSample(state, samples[1 + 2 * i]);
        const uint8_t high = EncodeSample(state, samples[2 + 2 * i]);
        block[4 + i] = static_cast<uint8_t>(low | (high << 4));
    }
    m_stepIndex = state.stepIndex;
}

std::vector<uint8_t> ImaAdpcmEncoder::Encode(std::span<const int16_t> samples) {
    const std::size_t blocks = (samples.size() + kImaAdpcmSamplesPerBlock - 1) / kImaAdpcmSamplesPerBlock;
    std::vector<uint8_t> out(blocks * kImaAdpcmBlockBytes);
    int16_t padded[kImaAdpcmSamplesPerBlock];
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t first = b * kImaAdpcmSamplesPerBlock;
        // have is at least 1, because first lies below samples.size() for every block counted.
        const std::size_t have = std::min(kImaAdpcmSamplesPerBlock, samples.size() - first);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(first), have, padded);
        // A short last block is padded by repeating its last real sample; an empty span gives no
        // blocks and an empty vector.
        std::fill(padded + have, padded + kImaAdpcmSamplesPerBlock, padded[have - 1]);
        EncodeBlock(padded, out.data() + b * kImaAdpcmBlockBytes);
    }
    return out;
}

}  // namespace qrn
