// The audio output through SDL: with the disk driver what was played lands in a file, where the
// submitted tone must be found at its frequency; with no usable driver nothing is accepted.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "WaitUntil.h"
#include "base/Trace.h"
#include "container/codec/ImaAdpcm.h"
#include "platform/SdlAudioDevice.h"
#include "playback/audio/CAudioCtx.h"

namespace qrn {
namespace {

constexpr uint32_t kRate = 8080;  // what a recorder's 4096-byte ADPCM chunks hold per second
constexpr double kToneHz = 1000;

std::vector<uint8_t> ToneChunk(ImaAdpcmEncoder& encoder, std::size_t firstSample) {
    std::vector<int16_t> samples(16 * kImaAdpcmSamplesPerBlock);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(
            std::lround(9000 * std::sin(2 * M_PI * kToneHz * double(firstSample + i) / kRate)));
    return encoder.Encode(samples);
}

TEST(SdlAudioOutput, DiskDriverCapturesTheToneAtItsFrequency) {
    test::TempDir dir;
    const std::string capture = dir.File("played.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY");  // paced like a sound card, so the play cursor means something

    SdlAudioDevice device;
    CAudioCtx ctx(device);
    ASSERT_TRUE(ctx.Create());
    ASSERT_TRUE(ctx.SetFormat(17 | (1u << 16), kRate, 4));
    const uint32_t block = ctx.BlockSize();
    ASSERT_EQ(block, 16160u);

    ImaAdpcmEncoder encoder;
    for (int i = 0; i < 2; ++i) {
        const auto chunk = ToneChunk(encoder, i * 16 * kImaAdpcmSamplesPerBlock);
        int32_t latency = -1;
        const auto descriptor =
            FrameDescriptor::Audio(chunk.data(), static_cast<uint32_t>(chunk.size()), 0, i * 1000000000LL);
        ASSERT_EQ(ctx.Submit(descriptor, latency), 0);
        EXPECT_GE(latency, 0);
        EXPECT_LE(latency, 1000);
    }
    ASSERT_TRUE(ctx.Playing());

    // Wait until a second and a half has been played.
    uint32_t cursor = 0;
    ASSERT_TRUE(test::WaitUntil([&] { return !device.GetPlayCursor(cursor) || cursor >= block * 3 / 2; },
                                std::chrono::seconds(30)));
    ASSERT_GE(cursor, block * 3 / 2) << "the device did not play";
    ctx.Destroy();  // closes the capture file

    std::ifstream in(capture, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));

    std::size_t start = 0;
    while (start < samples.size() && std::abs(samples[start]) < 1000) ++start;
    const std::size_t window = kRate;  // one second of the tone
    ASSERT_GE(samples.size(), start + window)
        << "captured " << samples.size() << " samples, sound from " << start;
    int rising = 0;
    int16_t peak = 0;
    for (std::size_t i = start + 1; i < start + window; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) ++rising;
        peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(samples[i])));
    }
    EXPECT_NEAR(rising, kToneHz, 3);
    EXPECT_GT(peak, 8000);
    EXPECT_LT(peak, 10000);
}

TEST(SdlAudioOutput, WithoutAUsableDriverEverySubmitIsRejected) {
    setenv("SDL_AUDIODRIVER", "qrn-no-such-driver", 1);
    SdlAudioDevice device;
    CAudioCtx ctx(device);
    TraceCapture traces;
    EXPECT_FALSE(ctx.Create());
    EXPECT_FALSE(ctx.SetFormat(17 | (1u << 16), kRate, 4));
    ImaAdpcmEncoder encoder;
    const auto chunk = ToneChunk(encoder, 0);
    for (int i = 0; i < 2; ++i) {
        int32_t latency = -1;
        EXPECT_EQ(
            ctx.Submit(chunk.data(), static_cast<int32_t>(chunk.size()), CAudioCtx::kAudioFrameKind, latency),
            -1);
        EXPECT_EQ(latency, 0);
    }
    EXPECT_EQ(traces.Count("CAudioCtx::Process ddsound init failed cuz no device or something \n"), 2u);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
}  // namespace qrn
