// The audio output over a device whose play cursor the test moves: latency, underrun and overrun,
// what gets written into the ring, device failures, Flush, volume and format changes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "ClockedAudioDevice.h"
#include "base/Trace.h"
#include "container/codec/ImaAdpcm.h"
#include "playback/audio/CAudioCtx.h"

namespace qrn {
namespace {

using test::ClockedAudioDevice;

constexpr int32_t kAudio = CAudioCtx::kAudioFrameKind;
// The low 16 bits carry the format tag and the high 16 the channel count, as the stereo case in
// the format test shows; both constants here have one channel.
constexpr uint32_t kTagsMonoPcm = 1 | (1u << 16);
constexpr uint32_t kTagsMonoAdpcm = 17 | (1u << 16);
// Traces are matched as whole strings, trailing space and newline included, so a change of one
// character in the context's text fails these tests.
const char kStartTrace[] = "CAudioCtx::Process Audio start to play ~~~~~~~~~~~~ \n";
const char kSilenceTrace[] = "CAudioCtx::Process used!=DSB8_NOTIFY_SIZE \n";

// Samples of a sine of `hertz` at `rate`, rounded to the nearest integer; the default amplitude
// keeps them well inside int16_t.
std::vector<int16_t> Tone(double hertz, double rate, std::size_t count, double amplitude = 8000) {
    std::vector<int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hertz * i / rate)));
    return samples;
}

// 16 ADPCM blocks of a tone: one recorded second's chunk, 8080 samples.
std::vector<uint8_t> AdpcmChunk() {
    // 16 blocks of kImaAdpcmSamplesPerBlock make the 8080 samples of the comment, packed into 4096
    // bytes; decoded to 16-bit they are 16160 bytes, one block at 8080 Hz.
    ImaAdpcmEncoder encoder;
    auto chunk = encoder.Encode(Tone(1000, 8080, 16 * kImaAdpcmSamplesPerBlock));
    EXPECT_EQ(chunk.size(), 4096u);
    return chunk;
}

// device is declared before ctx, so it is built first and outlives the context that holds it. At
// the default 8000 Hz, 16-bit mono a block is 16000 bytes and the chunk is one block of 0x11, so
// each Submit fills exactly one block and, per the latency table, adds 1000 ms to the queue.
struct Output {
    ClockedAudioDevice device;
    CAudioCtx ctx{device};
    std::vector<uint8_t> chunk;

    // PCM mono 16-bit at `rate`: one block is exactly one chunk.
    explicit Output(uint32_t rate = 8000) {
        EXPECT_TRUE(ctx.Create());
        EXPECT_TRUE(ctx.SetFormat(kTagsMonoPcm, rate, 16));
        chunk.assign(ctx.BlockSize(), 0x11);
    }
    int32_t Submit(int32_t& latency) {
        return ctx.Submit(chunk.data(), static_cast<int32_t>(chunk.size()), kAudio, latency);
    }
    int32_t Submit() {
        int32_t latency = -1;
        return Submit(latency);
    }
};

// Submits `count` chunks; from the 32nd on the device plays one block before each, so the queue
// stays at 30 blocks and the ring can be filled round without an overrun.
void Fill(Output& out, int count, uint64_t& played) {
    // The first chunk starts the device at cursor 0, so after 31 chunks the write offset is 31
    // blocks ahead; without the advance the 32nd chunk would find more than the 30-block half ring
    // queued and restart playback, as the "more than half" case expects.
    const uint32_t block = out.ctx.BlockSize();
    for (int i = 0; i < count; ++i) {
        if (i >= 31) {
            out.device.Advance(block);
            played += block;
        }
        ASSERT_EQ(out.Submit(), 0) << "chunk " << i;
    }
}

struct LatencyCase {
    const char* name;
    uint32_t rate;
    int written;          // chunks before the measured one
    double playedBlocks;  // where the device's clock is at the measured call, from its start
    int32_t latency;
    uint32_t writeAfterBlocks;
    std::string stopTrace;  // empty: playback must not have been restarted
};

// Worked case at 8000 Hz, block 16000 bytes: "device played past the data" writes 2 chunks, so the
// offset is 32000, then moves the cursor to 48000; the measured chunk sees the cursor past the
// data, restarts at 0 and reports latency 0. "after the wrap, with the wrap mark" writes 60
// chunks, so the offset is back at 0, and with the cursor at 59 blocks the one block up to the
// mark gives 1000.
TEST(AudioOutputLatency, TableOfQueueStates) {
    const LatencyCase cases[] = {
        {"first chunk starts playback", 8000, 0, 0, 0, 1, ""},
        {"three blocks ahead", 8000, 4, 1, 3000, 5, ""},
        {"half a block counts", 8000, 4, 2.5, 1500, 5, ""},
        {"half the ring ahead is still fine", 8000, 30, 0, 30000, 31, ""},
        {"more than half the ring ahead", 8000, 31, 0, 0, 1,
         "CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& current pos 496000 > play pos 0 too much , "
         "diff "
         "496000\n"},
        {"device played past the data", 8000, 2, 3, 0, 1,
         "CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& play pos 48000 > current pos 32000 ,  diff "
         "16000\n"},
        {"after the wrap, with the wrap mark", 8000, 60, 59, 1000, 1, ""},
        {"after the wrap, device wrapped too and overtook", 8000, 60, 60.5, 0, 1,
         "CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& play pos 8000 > current pos 0 ,  diff "
         "8000\n"},
        {"48 kHz: the arithmetic does not overflow", 48000, 30, 0, 30000, 31, ""},
        {"48 kHz after the wrap", 48000, 60, 58, 2000, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Output out(c.rate);
        const uint32_t block = out.ctx.BlockSize();
        uint64_t played = 0;
        Fill(out, c.written, played);
        // Advance only moves forward, so the target must not lie behind what Fill already played;
        // fractional cases put the cursor inside a block.
        const auto target = static_cast<uint64_t>(c.playedBlocks * block);
        ASSERT_GE(target, played);
        out.device.Advance(static_cast<uint32_t>(target - played));

        TraceCapture traces;
        int32_t latency = -1;
        EXPECT_EQ(out.Submit(latency), 0);
        EXPECT_EQ(latency, c.latency);
        EXPECT_EQ(out.ctx.WriteOffset(), c.writeAfterBlocks * block);
        EXPECT_TRUE(out.ctx.Playing());
        EXPECT_TRUE(out.device.IsPlaying());
        // The start trace appears on the very first chunk and on every stop and restart, never on
        // a chunk that just queues behind playing data.
        const bool restarted = c.written == 0 || !c.stopTrace.empty();
        EXPECT_EQ(traces.Contains(kStartTrace), restarted);
        if (!c.stopTrace.empty()) {
            EXPECT_TRUE(traces.Contains(c.stopTrace));
            EXPECT_EQ(out.device.Cursor(), 0u) << "restarts from the ring's start";
        }
    }
}

// Fill(59) leaves the cursor at 28 blocks; one more block played puts it at 29, and writing block
// 59 wraps the write offset to 0 while the wrap mark records the ring's end, 60 blocks, so latency
// can still be counted across the wrap.
TEST(AudioOutputLatency, WrapMarkIsSetAfterTheLastBlockAndClearedOnceCaughtUp) {
    Output out;
    const uint32_t block = out.ctx.BlockSize();
    uint64_t played = 0;
    Fill(out, 59, played);
    EXPECT_EQ(out.ctx.WriteOffset(), 59 * block);
    EXPECT_EQ(out.ctx.WrapMark(), 0u);
    out.device.Advance(block);
    played += block;
    ASSERT_EQ(out.Submit(), 0);
    EXPECT_EQ(out.ctx.WriteOffset(), 0u);
    EXPECT_EQ(out.ctx.WrapMark(), 60 * block);
    // The device wraps as well: write offset >= cursor again, the mark is dropped.
    out.device.Advance(60 * block - static_cast<uint32_t>(played % (60 * block)));
    ASSERT_EQ(out.device.Cursor(), 0u);
    int32_t latency = -1;
    ASSERT_EQ(out.Submit(latency), 0);
    EXPECT_EQ(latency, 0);
    EXPECT_EQ(out.ctx.WrapMark(), 0u);
    EXPECT_EQ(out.ctx.WriteOffset(), block);
}

struct ContentCase {
    const char* name;
    bool setFormat;  // false: the construction defaults
    uint32_t tags;
    uint32_t rate;
    uint16_t bits;
    int chunkKind;  // 0 ADPCM tone chunk, 1 PCM of one block, 2 PCM one byte short
    bool silence;
};

// Each case compares the ring's first block with what the test works out itself: the ADPCM chunk
// decoded by DecodeImaAdpcm, PCM bytes copied unchanged, or silence whenever the decoded or raw
// size differs from the block size.
TEST(AudioOutputContent, WhatABlockReceives) {
    const ContentCase cases[] = {
        {"default format: a 4096-byte chunk fills the 16160-byte block", false, 0, 0, 0, 0, false},
        {"8080 Hz ADPCM plays", true, kTagsMonoAdpcm, 8080, 4, 0, false},
        {"8000 Hz ADPCM: 16160 bytes against 16000 is silence", true, kTagsMonoAdpcm, 8000, 4, 0, true},
        {"PCM of exactly one block is copied", true, kTagsMonoPcm, 11025, 16, 1, false},
        {"PCM of the wrong size is silence", true, kTagsMonoPcm, 11025, 16, 2, true},
        {"8-bit PCM of the wrong size is 8-bit silence", true, kTagsMonoPcm, 8000, 8, 2, true},
    };
    const auto adpcm = AdpcmChunk();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClockedAudioDevice device;
        CAudioCtx ctx(device);
        ASSERT_TRUE(ctx.Create());
        if (c.setFormat) {
            // Pass through another format first, so the one under test is never "unchanged".
            ASSERT_TRUE(ctx.SetFormat(kTagsMonoPcm, 22050, 16));
            ASSERT_TRUE(ctx.SetFormat(c.tags, c.rate, c.bits));
        }
        const uint32_t block = ctx.BlockSize();
        std::vector<uint8_t> payload;
        std::vector<uint8_t> expected(block);
        if (c.chunkKind == 0) {
            payload = adpcm;
            // With the 16000-byte block of 8000 Hz ADPCM only 15 whole decoded blocks fit the
            // buffer, so the reference decode stops short; that case expects silence, and the fill
            // below replaces it.
            ASSERT_EQ(DecodeImaAdpcm(payload.data(), payload.size(), expected.data(), block),
                      c.silence ? 15 * kImaAdpcmDecodedBlockBytes : block);
        } else {
            // The PCM payload is a byte ramp so that a shifted or partial copy would show; kind 2
            // is one byte short of the block.
            payload.resize(c.chunkKind == 1 ? block : block - 1);
            for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 3);
            std::copy(payload.begin(), payload.begin() + std::min<std::size_t>(payload.size(), block),
                      expected.begin());
        }
        if (c.silence)
            std::fill(expected.begin(), expected.end(), device.Format().bitsPerSample == 8 ? 0x80 : 0);

        TraceCapture traces;
        int32_t latency = -1;
        ASSERT_EQ(ctx.Submit(payload.data(), static_cast<int32_t>(payload.size()), kAudio, latency), 0);
        EXPECT_EQ(traces.Contains(kSilenceTrace), c.silence);
        EXPECT_TRUE(ctx.Playing()) << "silence is played like sound";
        const auto ring = device.Ring();
        ASSERT_EQ(ring.size(), block * CAudioCtx::kBlockCount);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ring.begin()));
        // fillByte is what the test device's ring holds before any write, so the first byte of the
        // second block proves only one block was touched.
        EXPECT_EQ(ring[block], device.fillByte) << "nothing past the block is written";
    }
}

// A zero-size chunk or one of another frame kind writes nothing and takes no lock, yet the write
// offset still moves on by one block.
TEST(AudioOutputContent, EmptyOrNonAudioChunkSkipsABlockWithoutWriting) {
    Output out;
    const uint32_t block = out.ctx.BlockSize();
    ASSERT_EQ(out.Submit(), 0);
    struct {
        int32_t size;
        int32_t kind;
        const char* trace;
    } const cases[] = {
        {0, kAudio,
         "CAudioCtx::Process audio data ????? afrm.fsize 0 < 1 || afrm.ftype 48 != ft_imaadpcm  \n"},
        {static_cast<int32_t>(block), 16,
         "CAudioCtx::Process audio data ????? afrm.fsize 16000 < 1 || afrm.ftype 16 != ft_imaadpcm  \n"},
    };
    uint32_t expectedOffset = block;
    for (const auto& c : cases) {
        TraceCapture traces;
        const int locks = out.device.locks;
        int32_t latency = -1;
        EXPECT_EQ(out.ctx.Submit(out.chunk.data(), c.size, c.kind, latency), 0);
        EXPECT_TRUE(traces.Contains(c.trace));
        expectedOffset += block;
        EXPECT_EQ(out.ctx.WriteOffset(), expectedOffset);
        EXPECT_EQ(out.device.locks, locks);
    }
    EXPECT_EQ(out.device.Ring()[block], out.device.fillByte);
}

// Fill(59) and one more block put the cursor at 29 blocks; the empty chunk skips block 59, wraps
// the offset to 0 and sets the mark at 60 blocks, exactly as a written block would.
TEST(AudioOutputContent, SkippedBlockAtTheRingsEndWrapsLikeAWrittenOne) {
    Output out;
    const uint32_t block = out.ctx.BlockSize();
    uint64_t played = 0;
    Fill(out, 59, played);
    out.device.Advance(block);
    int32_t latency = -1;
    EXPECT_EQ(out.ctx.Submit(nullptr, 0, kAudio, latency), 0);
    EXPECT_EQ(out.ctx.WriteOffset(), 0u);
    EXPECT_EQ(out.ctx.WrapMark(), 60 * block);
    out.device.Advance(2 * block);
    EXPECT_EQ(out.Submit(latency), 0) << "the next chunk must still find a block to lock";
    // The cursor is now at 31 blocks: 60 - 31 up to the mark plus 0 past the ring's start leaves
    // 29 blocks, so 29000 ms.
    EXPECT_EQ(latency, 29000);
    EXPECT_EQ(out.ctx.WriteOffset(), block);
}

enum class Fault { CursorRead, SetPosition, LockLostOnce, LockLostTwice, LockSplit, Play };

struct FaultCase {
    const char* name;
    Fault fault;
    bool whilePlaying;
    int32_t result;
    const char* trace;
    bool playingAfter;
};

// Three outcomes: a ring lost once is restored and the chunk written; a failure that leaves
// playback running rejects the chunk and keeps the write offset; one that stops playback puts the
// offset back to 0 and leaves the device stopped. In each case every lock taken is unlocked.
TEST(AudioOutputFailures, DeviceFailuresAreTracedAndRejected) {
    const FaultCase cases[] = {
        {"cursor read fails", Fault::CursorRead, true, -1, "CAudioCtx::Process GetCurrentPosition failed \n",
         false},
        {"rewind fails", Fault::SetPosition, false, -1, "CAudioCtx::Process SetCurrentPosition failed \n",
         false},
        {"ring lost once is restored", Fault::LockLostOnce, true, 0,
         "CAudioCtx::Process1 DSERR_BUFFERLOST \n", true},
        {"ring lost for good", Fault::LockLostTwice, true, -1, "CAudioCtx::Process2 DSERR_BUFFERLOST \n",
         true},
        {"region in two parts", Fault::LockSplit, true, -1, "CAudioCtx::Process m_pDSBuf8->Unlock continue\n",
         true},
        {"start fails", Fault::Play, false, -1, "CAudioCtx::Process Start to play failed XXX \n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Output out;
        const uint32_t block = out.ctx.BlockSize();
        // Faults in the cursor read and lock paths need a playing device; the rewind and start
        // faults are hit by the first chunk, which rewinds and starts playback.
        if (c.whilePlaying) {
            ASSERT_EQ(out.Submit(), 0);
            ASSERT_EQ(out.Submit(), 0);
        }
        const uint32_t offsetBefore = out.ctx.WriteOffset();
        switch (c.fault) {
            case Fault::CursorRead:
                out.device.cursorFails = true;
                break;
            case Fault::SetPosition:
                out.device.setPositionFails = true;
                break;
            case Fault::LockLostOnce:
                out.device.lockLostCount = 1;
                break;
            case Fault::LockLostTwice:
                out.device.lockLostCount = 2;
                break;
            case Fault::LockSplit:
                out.device.lockSplits = true;
                break;
            case Fault::Play:
                out.device.playFails = true;
                break;
        }
        TraceCapture traces;
        int32_t latency = -1;
        EXPECT_EQ(out.Submit(latency), c.result);
        EXPECT_TRUE(traces.Contains(c.trace));
        EXPECT_EQ(out.ctx.Playing(), c.playingAfter);
        EXPECT_EQ(out.device.locks, out.device.unlocks) << "every lock is released";
        if (c.result == 0) {
            EXPECT_EQ(out.ctx.WriteOffset(), offsetBefore + block);
            EXPECT_EQ(out.device.restores, 1);
        } else if (c.playingAfter) {
            EXPECT_EQ(out.ctx.WriteOffset(), offsetBefore)
                << "a rejected chunk does not move the write offset";
        } else {
            EXPECT_EQ(out.ctx.WriteOffset(), 0u);
            EXPECT_FALSE(out.device.IsPlaying());
        }
    }
}

TEST(AudioOutputFlush, StopsRewindsSilencesAndTheNextChunkRestarts) {
    Output out;
    const uint32_t block = out.ctx.BlockSize();
    // The volume is set before the chunks so it is on the device when Flush runs.
    out.ctx.SetVolume(-400);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(out.Submit(), 0);
    EXPECT_EQ(out.device.volume.load(), -400);
    out.device.Advance(block + 10);

    out.ctx.Flush();
    EXPECT_FALSE(out.ctx.Playing());
    EXPECT_FALSE(out.device.IsPlaying());
    EXPECT_EQ(out.ctx.WriteOffset(), 0u);
    EXPECT_EQ(out.ctx.WrapMark(), 0u);
    EXPECT_EQ(out.device.Cursor(), 0u);
    // Flush mutes the device to kSilentVolume but keeps -400 as the context's volume, which the
    // restart by the next chunk puts back.
    EXPECT_EQ(out.device.volume.load(), CAudioCtx::kSilentVolume);
    EXPECT_EQ(out.ctx.Volume(), -400) << "Flush mutes the device, not the user's setting";

    TraceCapture traces;
    int32_t latency = -1;
    EXPECT_EQ(out.Submit(latency), 0);
    EXPECT_EQ(latency, 0);
    EXPECT_TRUE(traces.Contains(kStartTrace));
    EXPECT_EQ(out.device.volume.load(), -400) << "the user's volume comes back on restart";
    EXPECT_EQ(out.ctx.WriteOffset(), block);
}

TEST(AudioOutputVolume, SliderMappingAndApplication) {
    const struct {
        int slider;
        int32_t volume;
    } table[] = {{-3, -10000}, {0, -10000}, {1, -1800}, {2, -1600}, {5, -1000},
                 {8, -400},    {9, -200},   {10, 0},    {11, 0}};
    for (const auto& row : table)
        EXPECT_EQ(CAudioCtx::VolumeFromSlider(row.slider), row.volume) << row.slider;

    ClockedAudioDevice device;
    CAudioCtx ctx(device);
    // Before Create the value is kept in the context only; after Create SetVolume reaches the
    // device at once.
    ctx.SetVolume(-1800);  // before Create: only stored
    EXPECT_EQ(ctx.Volume(), -1800);
    ASSERT_TRUE(ctx.Create());
    ctx.SetVolume(-600);
    EXPECT_EQ(device.volume.load(), -600);
}

TEST(AudioOutputFormat, ChangesReplaceTheRingAndSameFormatDoesNothing) {
    Output out;  // PCM 8000 Hz
    ASSERT_EQ(out.Submit(), 0);
    const int creates = out.device.creates;

    // Same tags and rate with other bits keeps the ring and playback, so device.creates does not
    // move.
    EXPECT_TRUE(out.ctx.SetFormat(kTagsMonoPcm, 8000, 8)) << "bits alone are no change";
    EXPECT_EQ(out.device.creates, creates);
    EXPECT_TRUE(out.ctx.Playing());

    // A real change makes a new ring, stops playback and rewinds; 8080 Hz ADPCM gets a 16160-byte
    // block, so the 60-block ring is 969600 bytes.
    EXPECT_TRUE(out.ctx.SetFormat(kTagsMonoAdpcm, 8080, 4));
    EXPECT_EQ(out.device.creates, creates + 1);
    EXPECT_FALSE(out.ctx.Playing());
    EXPECT_EQ(out.ctx.WriteOffset(), 0u);
    EXPECT_EQ(out.ctx.BlockSize(), 16160u);
    EXPECT_EQ(out.device.Format().bitsPerSample, 16) << "ADPCM is played as 16-bit PCM";
    EXPECT_EQ(out.device.Ring().size(), 16160u * 60);

    EXPECT_TRUE(out.ctx.SetFormat(1 | (2u << 16), 11025, 16));
    EXPECT_EQ(out.device.Format().channels, 2) << "channels come from the high 16 bits";
    EXPECT_EQ(out.ctx.BlockSize(), 22050u);

    // An 8000 Hz ADPCM recording gets the block of its rate whatever played before it, also
    // when it is the first (the default format has the same rate with a 16,160-byte block).
    ClockedAudioDevice device;
    CAudioCtx fresh(device);
    ASSERT_TRUE(fresh.Create());
    EXPECT_EQ(fresh.BlockSize(), 16160u);
    // The rate is the default's 8000 Hz, yet the block shrinks from 16160 to 16000 bytes, so the
    // rate alone does not make a format unchanged.
    EXPECT_TRUE(fresh.SetFormat(kTagsMonoAdpcm, 8000, 4));
    EXPECT_EQ(fresh.BlockSize(), 16000u);
}

// The device is opened once at start, and its ring made once, in the format of the first
// recording; a recording without a format gets the default one at its first chunk.
TEST(AudioOutputOpen, OneRingInTheFirstRecordingsFormat) {
    const struct {
        const char* name;
        bool setFormat;
        uint32_t rate;
    } cases[] = {{"the recording sets its format", true, 8080}, {"the recording sets none", false, 8000}};
    const auto chunk = AdpcmChunk();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClockedAudioDevice device;
        CAudioCtx ctx(device);
        ASSERT_TRUE(ctx.Create());
        // Create opens the device only; the ring waits for SetFormat or, with no format set, for
        // the first chunk, which uses the default 8000 Hz.
        EXPECT_EQ(device.creates, 0) << "no ring before a format is known";
        if (c.setFormat) {
            ASSERT_TRUE(ctx.SetFormat(kTagsMonoAdpcm, c.rate, 4));
            ASSERT_TRUE(ctx.SetFormat(kTagsMonoAdpcm, c.rate, 4)) << "the next recording in the same format";
        }
        for (int i = 0; i < 2; ++i) {
            int32_t latency = -1;
            ASSERT_EQ(ctx.Submit(chunk.data(), static_cast<int32_t>(chunk.size()), kAudio, latency), 0);
        }
        EXPECT_EQ(device.opens, 1);
        EXPECT_EQ(device.closes, 0);
        EXPECT_EQ(device.creates, 1);
        EXPECT_EQ(device.Format().samplesPerSecond, c.rate);
        EXPECT_EQ(device.Format().bitsPerSample, 16);
    }
}

TEST(AudioOutputFormat, UnplayableFormatsLeaveNoRing) {
    const struct {
        uint32_t tags;
        uint32_t rate;
        uint16_t bits;
    } cases[] = {
        {kTagsMonoPcm, 0, 16}, {kTagsMonoPcm, 11025, 12}, {1, 8000, 16}, {kTagsMonoPcm, 4000000000u, 16}};
    for (const auto& c : cases) {
        Output out;
        TraceCapture traces;
        EXPECT_FALSE(out.ctx.SetFormat(c.tags, c.rate, c.bits)) << c.rate << " " << c.bits;
        EXPECT_FALSE(out.ctx.SetFormat(c.tags, c.rate, c.bits)) << "the same format again still has no ring";
        EXPECT_TRUE(
            traces.Contains("DirectSound: an invalid parameter was passed to the returning function\n"));
        int32_t latency = -1;
        EXPECT_EQ(out.Submit(latency), -1);
        EXPECT_EQ(latency, 0);
    }
}

// openFails makes Create fail outright; otherwise Create succeeds and making the ring fails with
// NoDevice. Submit, Flush and SetVolume must still be callable without a ring.
TEST(AudioOutputNoDevice, EverySubmitIsRejectedAndTheObjectStaysUsable) {
    const struct {
        const char* name;
        bool openFails;
        const char* trace;
    } cases[] = {
        {"no sound system", true, "CAudioCtx: can't create DirectSound Object...\n"},
        {"no device for the ring", false,
         "DirectSound: the IDirectSound8::Initialize() method has not been called or has not been called "
         "successfully before other methods were called\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClockedAudioDevice device;
        device.openFails = c.openFails;
        device.createResult = AudioDeviceResult::NoDevice;
        CAudioCtx ctx(device);
        TraceCapture traces;
        EXPECT_EQ(ctx.Create(), !c.openFails);
        EXPECT_FALSE(ctx.SetFormat(kTagsMonoAdpcm, 8080, 4));
        EXPECT_TRUE(traces.Contains(c.trace));
        EXPECT_FALSE(ctx.SetFormat(kTagsMonoAdpcm, 8080, 4)) << "no ring is never an unchanged format";
        ctx.SetVolume(-200);
        const auto chunk = AdpcmChunk();
        for (int i = 0; i < 3; ++i) {
            int32_t latency = -1;
            EXPECT_EQ(ctx.Submit(chunk.data(), static_cast<int32_t>(chunk.size()), kAudio, latency), -1);
            EXPECT_EQ(latency, 0);
            ctx.Flush();
        }
        // The no-device trace comes once per Submit, so three rejected chunks give three.
        EXPECT_EQ(traces.Count("CAudioCtx::Process ddsound init failed cuz no device or something \n"), 3u);
        EXPECT_FALSE(ctx.Playing());

        // A device that turns up later is used from the next recording's format on.
        device.createResult = AudioDeviceResult::Ok;
        // Only a device that opened at Create can be used later: with openFails the format still
        // fails even though making the ring would now succeed.
        EXPECT_EQ(ctx.SetFormat(kTagsMonoAdpcm, 8080, 4), !c.openFails);
        int32_t latency = -1;
        EXPECT_EQ(ctx.Submit(chunk.data(), static_cast<int32_t>(chunk.size()), kAudio, latency),
                  c.openFails ? -1 : 0);
    }
}

// The playback thread submits while another thread flushes and the user interface sets the
// volume; run under ThreadSanitizer this shows any unguarded state.
TEST(AudioOutputThreads, SubmitFlushAndVolumeFromThreeThreads) {
    Output out;
    const uint32_t block = out.ctx.BlockSize();
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done.load()) out.ctx.Flush();
    });
    std::thread ui([&] {
        for (int i = 0; !done.load(); i = (i + 1) % 11) out.ctx.SetVolume(CAudioCtx::VolumeFromSlider(i));
    });
    // Each Submit writes one block while the cursor moves only half a block, so between Flushes
    // the queue grows; latency must stay between 0 and the 30000 of a half-full ring whatever the
    // interleaving.
    for (int i = 0; i < 300; ++i) {
        int32_t latency = -1;
        const int32_t result = out.Submit(latency);
        EXPECT_EQ(result, 0);
        EXPECT_GE(latency, 0);
        EXPECT_LE(latency, 30000);
        out.device.Advance(block / 2);
    }
    done.store(true);
    stopper.join();
    ui.join();
    EXPECT_LE(out.ctx.WriteOffset(), 59 * block);
}

}  // namespace
}  // namespace qrn
