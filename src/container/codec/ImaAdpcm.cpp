#include "container/codec/ImaAdpcm.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QRN_IMA_ADPCM_AVX2 1
#endif

#include "base/LittleEndian.h"
#include "container/ContainerTrace.h"

namespace qrn {
namespace {

constexpr int16_t kStepTable[kImaAdpcmMaxStepIndex + 1] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Predictor and step index of one channel while a block is walked.
struct ImaState {
    int predictor = 0;
    int stepIndex = 0;
};

// The signed difference each code adds to the predictor at each step index (the standard's
// shift-and-add form worked out once), so that expanding a code is one lookup.
struct DifferenceTable {
    int32_t at[kImaAdpcmMaxStepIndex + 1][16];
};

constexpr DifferenceTable MakeDifferenceTable() {
    DifferenceTable table{};
    for (int index = 0; index <= kImaAdpcmMaxStepIndex; ++index) {
        for (unsigned code = 0; code < 16; ++code) {
            const int step = kStepTable[index];
            int diff = step >> 3;
            if (code & 4) diff += step;
            if (code & 2) diff += step >> 1;
            if (code & 1) diff += step >> 2;
            table.at[index][code] = (code & 8) ? -diff : diff;
        }
    }
    return table;
}

constexpr DifferenceTable kDifferences = MakeDifferenceTable();

// Expands one 4-bit code and moves the state on.
inline int16_t ExpandNibble(ImaState& state, unsigned code) {
    state.predictor =
        std::clamp(state.predictor + kDifferences.at[state.stepIndex][code & 15], -32768, 32767);
    state.stepIndex = std::clamp(state.stepIndex + kIndexTable[code & 15], 0, kImaAdpcmMaxStepIndex);
    return static_cast<int16_t>(state.predictor);
}

// Chooses the code whose expansion comes nearest the sample from below the step (the standard
// encoder's successive approximation), then expands it so encoder and decoder stay in step.
uint8_t EncodeSample(ImaState& state, int sample) {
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

// Decodes `count` blocks one at a time; true when a header's step index was above 88.
bool DecodeBlocksOneByOne(const uint8_t* input, uint8_t* output, std::size_t count) {
    bool clampedIndex = false;
    for (std::size_t b = 0; b < count; ++b) {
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
    return clampedIndex;
}

#if QRN_IMA_ADPCM_AVX2
constexpr std::size_t kLanes = 8;

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// Decodes eight blocks side by side, one in each 32-bit lane. Each sample of a block waits on
// the one before it, so a block alone leaves most of the processor idle while eight
// independent ones keep it busy; the samples are exactly those of the one-by-one decoder.
// True when a header's step index was above 88.
__attribute__((target("avx2"))) bool DecodeEightBlocks(const uint8_t* input, uint8_t* output) {
    const __m256i laneOffsets = _mm256_setr_epi32(0, 256, 512, 768, 1024, 1280, 1536, 1792);
    // The step index change by the code's three magnitude bits.
    const __m256i indexChanges = _mm256_setr_epi32(-1, -1, -1, -1, 2, 4, 6, 8);
    const __m256i lowestIndex = _mm256_setzero_si256();
    const __m256i highestIndex = _mm256_set1_epi32(kImaAdpcmMaxStepIndex);
    const __m256i lowestSample = _mm256_set1_epi32(-32768);
    const __m256i highestSample = _mm256_set1_epi32(32767);
    const __m256i nibble = _mm256_set1_epi32(0x0F);
    const int* differences = &kDifferences.at[0][0];

    // Each lane's header: first sample in the low half, step index in the third byte.
    const __m256i header = _mm256_i32gather_epi32(reinterpret_cast<const int*>(input), laneOffsets, 1);
    __m256i predictor = _mm256_srai_epi32(_mm256_slli_epi32(header, 16), 16);
    const __m256i headerIndex = _mm256_and_si256(_mm256_srli_epi32(header, 16), _mm256_set1_epi32(0xFF));
    const bool clampedIndex = _mm256_movemask_epi8(_mm256_cmpgt_epi32(headerIndex, highestIndex)) != 0;
    __m256i index = _mm256_min_epi32(headerIndex, highestIndex);

    alignas(32) int32_t samples[8][kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(samples[0]), predictor);
    for (std::size_t lane = 0; lane < kLanes; ++lane)
        PutSample(output + lane * kImaAdpcmDecodedBlockBytes, static_cast<int16_t>(samples[0][lane]));

    for (std::size_t at = 4; at < kImaAdpcmBlockBytes; at += 4) {
        // Four code bytes of each block, eight samples a lane, low nibble first.
        __m256i codes = _mm256_i32gather_epi32(reinterpret_cast<const int*>(input + at), laneOffsets, 1);
        for (std::size_t n = 0; n < 8; ++n) {
            const __m256i code = _mm256_and_si256(codes, nibble);
            codes = _mm256_srli_epi32(codes, 4);
            const __m256i difference =
                _mm256_i32gather_epi32(differences, _mm256_add_epi32(_mm256_slli_epi32(index, 4), code), 4);
            predictor = _mm256_min_epi32(
                _mm256_max_epi32(_mm256_add_epi32(predictor, difference), lowestSample), highestSample);
            index = _mm256_add_epi32(index, _mm256_permutevar8x32_epi32(indexChanges, code));
            index = _mm256_min_epi32(_mm256_max_epi32(index, lowestIndex), highestIndex);
            _mm256_store_si256(reinterpret_cast<__m256i*>(samples[n]), predictor);
        }
        // The eight samples of each lane go to its own block's output (x86 is little-endian).
        const std::size_t sampleAt = 2 + (at - 4) * 4;
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            int16_t run[8];
            for (std::size_t n = 0; n < 8; ++n) run[n] = static_cast<int16_t>(samples[n][lane]);
            std::memcpy(output + lane * kImaAdpcmDecodedBlockBytes + sampleAt, run, sizeof run);
        }
    }
    return clampedIndex;
}
#endif

}  // namespace

std::size_t DecodeImaAdpcm(const uint8_t* input, std::size_t inputSize, uint8_t* output,
                           std::size_t outputCapacity) {
    if (input == nullptr || output == nullptr) return 0;
    const std::size_t blocks =
        std::min(inputSize / kImaAdpcmBlockBytes, outputCapacity / kImaAdpcmDecodedBlockBytes);
    bool clampedIndex = false;
    std::size_t done = 0;
#if QRN_IMA_ADPCM_AVX2
    if (HasAvx2()) {
        for (; done + kLanes <= blocks; done += kLanes)
            clampedIndex |= DecodeEightBlocks(input + done * kImaAdpcmBlockBytes,
                                              output + done * kImaAdpcmDecodedBlockBytes);
    }
#endif
    clampedIndex |= DecodeBlocksOneByOne(input + done * kImaAdpcmBlockBytes,
                                         output + done * kImaAdpcmDecodedBlockBytes, blocks - done);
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
        const std::size_t have = std::min(kImaAdpcmSamplesPerBlock, samples.size() - first);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(first), have, padded);
        std::fill(padded + have, padded + kImaAdpcmSamplesPerBlock, padded[have - 1]);
        EncodeBlock(padded, out.data() + b * kImaAdpcmBlockBytes);
    }
    return out;
}

}  // namespace qrn
