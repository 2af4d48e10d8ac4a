#pragma once
// IMA ADPCM of the recordings' sound (WAVE format tag 0x0011), mono only: 256-byte blocks made of
// a 4-byte header (int16 first sample, uint8 step index, one reserved byte) and 252 bytes of
// 4-bit codes, low nibble first, 505 samples per block.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qrn {

inline constexpr std::size_t kImaAdpcmBlockBytes = 256;
inline constexpr std::size_t kImaAdpcmSamplesPerBlock = 505;
inline constexpr std::size_t kImaAdpcmDecodedBlockBytes = kImaAdpcmSamplesPerBlock * 2;
inline constexpr int kImaAdpcmMaxStepIndex = 88;

// Bytes of 16-bit PCM that `inputSize` bytes of ADPCM decode to: whole blocks only, a partial
// trailing block is ignored.
constexpr std::size_t ImaAdpcmDecodedSize(std::size_t inputSize) {
    return (inputSize / kImaAdpcmBlockBytes) * kImaAdpcmDecodedBlockBytes;
}

// Decodes the whole blocks of `input` into 16-bit little-endian PCM at `output`. Only blocks whose
// 1010 bytes of output fit in `outputCapacity` are decoded, so nothing is written past the
// capacity and a too-small buffer shows as a short result. Returns the bytes written. Keeps no
// state between calls (each block carries its own predictor and step index), so several threads
// may decode at once. A step index above 88 in a block header is taken as 88.
std::size_t DecodeImaAdpcm(const uint8_t* input, std::size_t inputSize, uint8_t* output,
                           std::size_t outputCapacity);

// Encoder of the same format, as the recorder writes it. The step index runs on from block to
// block (and from call to call) like the recorder's; each block's header restarts the predictor
// at the block's first sample.
class ImaAdpcmEncoder {
public:
    // Encodes exactly 505 samples into one 256-byte block.
    void EncodeBlock(const int16_t* samples, uint8_t* block);
    // Encodes the samples into whole blocks; a last, partial block is padded by repeating its last
    // sample. Empty input gives no block.
    std::vector<uint8_t> Encode(std::span<const int16_t> samples);
    // Back to the initial step index 0.
    void Reset() { m_stepIndex = 0; }
    int StepIndex() const { return m_stepIndex; }

private:
    int m_stepIndex = 0;
};

}  // namespace qrn
