// Decodes arbitrary ADPCM and checks the decoder against itself and the encoder:
//  - blocks decoded eight at a time (the vector path, where the processor has it) give
//    exactly the samples of the same blocks decoded one at a time (the scalar path);
//  - a buffer too small for every block gets exactly the whole blocks that fit, the same
//    bytes, and nothing is written past it;
//  - each block's first sample is its header's, and a partial trailing block is ignored;
//  - samples made from the input, encoded and decoded, keep each block's first sample
//    exactly and encode to the size the decoder expects.
//
// Input: one control byte (bits 0-3: blocks the output buffer is short by), then ADPCM
// blocks; the same bytes are also taken as 16-bit samples for the encoder.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzLengthFlags.h"
#include "base/LittleEndian.h"
#include "container/codec/ImaAdpcm.h"

namespace {

using namespace qrn;

void Fail(const char* what) {
    fuzz::Fail("fuzz_ima_adpcm", what);
}

// Enough blocks for two runs of eight and a remainder, so both paths run in one input.
constexpr std::size_t kLongestInput = 1 + 19 * kImaAdpcmBlockBytes + 100;

void CheckDecoding(const uint8_t* adpcm, std::size_t size, unsigned shortBy) {
    const std::size_t blocks = size / kImaAdpcmBlockBytes;
    const std::size_t expected = ImaAdpcmDecodedSize(size);
    if (expected != blocks * kImaAdpcmDecodedBlockBytes) Fail("the decoded size counts partial blocks");

    std::vector<uint8_t> together(expected);
    if (DecodeImaAdpcm(adpcm, size, together.data(), together.size()) != expected)
        Fail("decoding returned another size than the whole blocks");

    std::vector<uint8_t> alone(kImaAdpcmDecodedBlockBytes);
    for (std::size_t b = 0; b < blocks; ++b) {
        const uint8_t* block = adpcm + b * kImaAdpcmBlockBytes;
        if (DecodeImaAdpcm(block, kImaAdpcmBlockBytes, alone.data(), alone.size()) != alone.size())
            Fail("one block did not decode to one block of samples");
        if (std::memcmp(alone.data(), together.data() + b * kImaAdpcmDecodedBlockBytes, alone.size()) != 0)
            Fail("a block decoded with others differs from the same block decoded alone");
        if (GetLE16(alone.data()) != GetLE16(block)) Fail("a block's first sample is not its header's");
    }

    // An exact-size buffer short by some blocks: the sanitizer catches a write past it.
    const std::size_t fitting = blocks > shortBy ? blocks - shortBy : 0;
    std::vector<uint8_t> small(fitting * kImaAdpcmDecodedBlockBytes + (shortBy % 3) * 100);
    if (DecodeImaAdpcm(adpcm, size, small.data(), small.size()) != fitting * kImaAdpcmDecodedBlockBytes)
        Fail("a short buffer did not get exactly the blocks that fit");
    if (fitting > 0 && std::memcmp(small.data(), together.data(), fitting * kImaAdpcmDecodedBlockBytes) != 0)
        Fail("a short buffer got other samples");
}

void CheckEncoding(const uint8_t* bytes, std::size_t size) {
    std::vector<int16_t> samples(size / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(GetLE16(bytes + 2 * i));
    ImaAdpcmEncoder encoder;
    const std::vector<uint8_t> adpcm = encoder.Encode(samples);
    const std::size_t blocks = (samples.size() + kImaAdpcmSamplesPerBlock - 1) / kImaAdpcmSamplesPerBlock;
    if (adpcm.size() != blocks * kImaAdpcmBlockBytes) Fail("the encoder made another number of blocks");
    if (encoder.StepIndex() < 0 || encoder.StepIndex() > kImaAdpcmMaxStepIndex)
        Fail("the encoder's step index left its range");
    std::vector<uint8_t> decoded(ImaAdpcmDecodedSize(adpcm.size()));
    if (DecodeImaAdpcm(adpcm.data(), adpcm.size(), decoded.data(), decoded.size()) != decoded.size())
        Fail("encoded blocks did not decode whole");
    for (std::size_t b = 0; b < blocks; ++b) {
        const auto first = static_cast<int16_t>(GetLE16(decoded.data() + b * kImaAdpcmDecodedBlockBytes));
        if (first != samples[b * kImaAdpcmSamplesPerBlock]) Fail("a block's first sample was not kept");
        if (adpcm[b * kImaAdpcmBlockBytes + 2] > kImaAdpcmMaxStepIndex)
            Fail("the encoder wrote a step index above the table");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qrn::fuzz::AllowWholeInputs(argc, argv, kLongestInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned shortBy = data[0] & 0x0F;
    CheckDecoding(data + 1, size - 1, shortBy);
    CheckEncoding(data + 1, size - 1);
    return 0;
}
