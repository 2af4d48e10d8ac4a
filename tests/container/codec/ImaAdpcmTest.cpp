// IMA ADPCM block decoder and encoder, checked against a decoder written here from the IMA
// standard, hand-computed blocks and FFmpeg's own decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "TestSupport.h"
#include "base/LittleEndian.h"
#include "base/Trace.h"
#include "container/codec/ImaAdpcm.h"

namespace qrn {
namespace {

// The standard's tables, typed out again for the reference decoder.
const int kRefSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Reference decoder: one block at a time, codes read as a nibble stream, the difference built
// bit by bit from the magnitude bits (step/2^k for bit k below the sign bit, plus step/8).
std::vector<int16_t> ReferenceDecode(const std::vector<uint8_t>& data) {
    std::vector<int16_t> out;
    for (std::size_t at = 0; at + 256 <= data.size(); at += 256) {
        int predictor = static_cast<int16_t>(data[at] | (data[at + 1] << 8));
        int index = data[at + 2] > 88 ? 88 : data[at + 2];
        out.push_back(static_cast<int16_t>(predictor));
        for (int n = 0; n < 504; ++n) {
            const uint8_t byte = data[at + 4 + n / 2];
            const int code = (n % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
            const int step = kRefSteps[index];
            int magnitude = step >> 3;
            for (int bit = 2; bit >= 0; --bit)
                if (code & (1 << bit)) magnitude += step >> (2 - bit);
            predictor = (code & 8) ? predictor - magnitude : predictor + magnitude;
            if (predictor > 32767) predictor = 32767;
            if (predictor < -32768) predictor = -32768;
            const int magnitudeBits = code & 7;
            index += magnitudeBits < 4 ? -1 : 2 * (magnitudeBits - 3);
            if (index < 0) index = 0;
            if (index > 88) index = 88;
            out.push_back(static_cast<int16_t>(predictor));
        }
    }
    return out;
}

std::vector<int16_t> Decode(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> pcm(ImaAdpcmDecodedSize(data.size()));
    const std::size_t made = DecodeImaAdpcm(data.data(), data.size(), pcm.data(), pcm.size());
    EXPECT_EQ(made, pcm.size());
    std::vector<int16_t> samples(made / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(GetLE16(&pcm[2 * i]));
    return samples;
}

std::vector<int16_t> Tone(std::size_t count, double hz, double amplitude) {
    std::vector<int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / 8000.0)));
    return samples;
}

// Deterministic noise bytes, so every code and many step indexes occur.
std::vector<uint8_t> NoiseBlocks(std::size_t blocks, uint32_t seed) {
    std::vector<uint8_t> data(blocks * 256);
    for (uint8_t& byte : data) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    return data;
}

TEST(ImaAdpcmDecode, HandComputedBlocksGiveTheStandardsSamples) {
    struct Case {
        const char* name;
        std::vector<uint8_t> head;  // header and first code bytes; the rest of the block is zero codes
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        // step 7: code 7 -> 0+7+3+1 = 11; step 16: code 0 -> +2; step 14: code F -> -(1+14+7+3); step 31:
        // code 8 -> -3
        {"small steps", {0x00, 0x00, 0, 0, 0x07, 0x8F}, {0, 11, 13, -12, -15}},
        // step 32767 from 32760: +61436 clamps to 32767, then -61436; index stays at 88
        {"clamped to int16", {0xF8, 0x7F, 88, 0, 0xF7}, {32760, 32767, -28669}},
        // a hostile step index is taken as 88
        {"step index 200", {0xF8, 0x7F, 200, 0, 0xF7}, {32760, 32767, -28669}},
        {"negative first sample", {0x00, 0x80, 0, 0, 0x00}, {-32768, -32768, -32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> block(256, 0);
        std::copy(c.head.begin(), c.head.end(), block.begin());
        TraceCapture traces;
        const std::vector<int16_t> samples = Decode(block);
        EXPECT_EQ(traces.Contains("ImaAdpcm::Decode - step index above 88 in a block header \n"),
                  block[2] > 88);
        ASSERT_EQ(samples.size(), 505u);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(samples[i], c.expected[i]) << "sample " << i;
    }
}

TEST(ImaAdpcmDecode, MatchesTheReferenceSampleForSample) {
    // Eight blocks and more are decoded side by side where the processor can: 19 blocks take
    // two such groups and three blocks alone, with clamping in many lanes.
    std::vector<uint8_t> data = NoiseBlocks(19, 7);
    data[2 + 256 * 3] = 250;  // one hostile step index among them
    TraceCapture traces;
    EXPECT_EQ(Decode(data), ReferenceDecode(data));
    EXPECT_TRUE(traces.Contains("ImaAdpcm::Decode - step index above 88 in a block header \n"));

    ImaAdpcmEncoder encoder;
    const std::vector<uint8_t> tone = encoder.Encode(Tone(505 * 8, 1000, 12000));
    EXPECT_EQ(Decode(tone), ReferenceDecode(tone));
}

TEST(ImaAdpcmDecode, EachBlockStandsAlone) {
    const std::vector<uint8_t> data = NoiseBlocks(4, 99);
    const std::vector<int16_t> whole = Decode(data);
    for (std::size_t b = 0; b < 4; ++b) {
        const std::vector<uint8_t> one(data.begin() + 256 * b, data.begin() + 256 * (b + 1));
        const std::vector<int16_t> alone = Decode(one);
        EXPECT_TRUE(std::equal(alone.begin(), alone.end(), whole.begin() + 505 * b)) << "block " << b;
    }
}

TEST(ImaAdpcmDecode, WritesOnlyWholeBlocksThatFitTheCapacity) {
    const std::vector<uint8_t> data = NoiseBlocks(16, 3);  // one second at 8080 samples per second
    struct Case {
        std::size_t inputSize;
        std::size_t capacity;
        std::size_t expected;
    };
    const Case cases[] = {
        {4096, 16160, 16160},      // exact
        {4096, 16000, 15150},      // a one-second block of 8000 samples holds 15 whole ADPCM blocks
        {4096 - 1, 16160, 15150},  // partial trailing block ignored
        {255, 16160, 0},          {4096, 1009, 0}, {0, 16160, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputSize << " into " << c.capacity);
        std::vector<uint8_t> out(c.capacity + 64, 0xCD);
        EXPECT_EQ(DecodeImaAdpcm(data.data(), c.inputSize, out.data(), c.capacity), c.expected);
        for (std::size_t i = c.expected; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xCD) << "byte " << i << " written";
    }
    EXPECT_EQ(ImaAdpcmDecodedSize(4096), 16160u);
    EXPECT_EQ(ImaAdpcmDecodedSize(8192 + 255), 32320u);
}

TEST(ImaAdpcmEncode, ToneSurvivesTheRoundTrip) {
    const std::vector<int16_t> input = Tone(505 * 16, 1000, 10000);
    ImaAdpcmEncoder encoder;
    const std::vector<uint8_t> encoded = encoder.Encode(input);
    ASSERT_EQ(encoded.size(), 16u * 256);
    const std::vector<int16_t> output = Decode(encoded);
    ASSERT_EQ(output.size(), input.size());
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        signal += double(input[i]) * input[i];
        noise += double(input[i] - output[i]) * (input[i] - output[i]);
        if (i % 505 == 0) {
            EXPECT_EQ(output[i], input[i]) << "block header sample " << i;
        }
    }
    // 4 bits a sample hold a 1 kHz tone at 8000 samples per second to about 20 dB; a wrong table,
    // nibble order or sign falls far below.
    EXPECT_GT(10 * std::log10(signal / noise), 18.0);
}

TEST(ImaAdpcmEncode, StepIndexRunsOnAcrossCallsAndPartialBlocksArePadded) {
    const std::vector<int16_t> input = Tone(505 * 3, 440, 20000);
    ImaAdpcmEncoder once;
    const std::vector<uint8_t> together = once.Encode(input);
    ImaAdpcmEncoder twice;
    std::vector<uint8_t> split = twice.Encode(std::span(input).first(505));
    const std::vector<uint8_t> rest = twice.Encode(std::span(input).subspan(505));
    split.insert(split.end(), rest.begin(), rest.end());
    EXPECT_EQ(split, together);
    EXPECT_NE(together[256 + 2], 0) << "the second block starts from the adapted step index";

    ImaAdpcmEncoder partial;
    const std::vector<int16_t> odd = {100, 200, 300, 5000, 5000, 5000};
    const std::vector<uint8_t> block = partial.Encode(odd);
    ASSERT_EQ(block.size(), 256u);
    const std::vector<int16_t> decoded = Decode(block);
    EXPECT_EQ(decoded[0], 100);
    EXPECT_NEAR(decoded[504], 5000, 50) << "padding repeats the last sample";
    EXPECT_TRUE(ImaAdpcmEncoder().Encode({}).empty());
}

// A WAVE file of IMA ADPCM blocks, as any player reads it.
void WriteImaWav(const std::string& path, const std::vector<uint8_t>& blocks, uint32_t rate) {
    std::vector<uint8_t> file(60);
    auto put32 = [&](std::size_t at, uint32_t v) { PutLE32(&file[at], v); };
    auto put16 = [&](std::size_t at, uint16_t v) { PutLE16(&file[at], v); };
    std::memcpy(&file[0], "RIFF", 4);
    put32(4, static_cast<uint32_t>(52 + blocks.size()));
    std::memcpy(&file[8], "WAVEfmt ", 8);
    put32(16, 20);
    put16(20, 0x11);
    put16(22, 1);
    put32(24, rate);
    put32(28, rate * 256 / 505);
    put16(32, 256);
    put16(34, 4);
    put16(36, 2);
    put16(38, 505);
    std::memcpy(&file[40], "fact", 4);
    put32(44, 4);
    put32(48, static_cast<uint32_t>(blocks.size() / 256 * 505));
    std::memcpy(&file[52], "data", 4);
    put32(56, static_cast<uint32_t>(blocks.size()));
    file.insert(file.end(), blocks.begin(), blocks.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

TEST(ImaAdpcmDecode, AgreesWithFfmpegCodeForCode) {
    test::TempDir dir;
    ImaAdpcmEncoder encoder;
    const std::vector<uint8_t> blocks = encoder.Encode(Tone(505 * 16, 1000, 12000));
    const std::string wav = dir.File("tone.wav"), raw = dir.File("tone.raw");
    WriteImaWav(wav, blocks, 8080);
    const test::CommandResult run = test::RunCommand("ffmpeg -nostdin -v error -y -i '" + wav +
                                                     "' -f s16le -acodec pcm_s16le '" + raw + "'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<int16_t> ours = Decode(blocks);
    ASSERT_EQ(bytes.size(), ours.size() * 2);
    // FFmpeg expands each code with one multiplication, which rounds up to 3 units away from the
    // shift-and-add sum; within a block those differences add up, so compare the step each code
    // makes, and the block headers exactly.
    std::vector<int> theirs(ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) theirs[i] = static_cast<int16_t>(GetLE16(&bytes[2 * i]));
    int worstStep = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (i % 505 == 0) {
            ASSERT_EQ(theirs[i], ours[i]) << "block header sample " << i;
            continue;
        }
        const int stepDifference = (theirs[i] - theirs[i - 1]) - (ours[i] - ours[i - 1]);
        worstStep = std::max(worstStep, std::abs(stepDifference));
    }
    EXPECT_LE(worstStep, 3);
}

}  // namespace
}  // namespace qrn
