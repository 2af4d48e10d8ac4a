/*
 * Drives an AudioDevice as a looping ring of kBlockCount blocks of BlockSizeFor bytes each. Create
 * opens the device, and SetFormat (or else the first Submit) makes the ring. Each Submit writes
 * one chunk into the block at m_writeOffset, compares that offset with the device's play cursor to
 * get the latency or detect an underrun, and starts playback when it is stopped. Flush and
 * StopLocked rewind the writer and the device to offset 0. m_lock serialises every path except
 * SetVolume.
 */
#include "playback/audio/CAudioCtx.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "container/codec/ImaAdpcm.h"
#include "playback/PlaybackTrace.h"

namespace qrn {

namespace {

constexpr uint16_t kTagMsAdpcm = 2;
constexpr uint16_t kTagImaAdpcm = 17;

// Values without a case of their own are traced as a number.
void TraceCreateResult(AudioDeviceResult result) {
    switch (result) {
        case AudioDeviceResult::Ok:
            PLAYBACK_TRACE("DirectSound: create buffer ok\n");
            break;
        case AudioDeviceResult::NoDevice:
            PLAYBACK_TRACE(
                "DirectSound: the IDirectSound8::Initialize() method has not been called or has not been "
                "called "
                "successfully before other methods were called\n");
            break;
        case AudioDeviceResult::OutOfMemory:
            PLAYBACK_TRACE(
                "DirectSound: the DirectSound subsystem could not allocate sufficient memory to complete the "
                "caller's request\n");
            break;
        case AudioDeviceResult::InvalidParameter:
            PLAYBACK_TRACE("DirectSound: an invalid parameter was passed to the returning function\n");
            break;
        default:
            PLAYBACK_TRACE("DirectSound: create buffer failed with 0x%08x\n", static_cast<unsigned>(result));
            break;
    }
}

}  // namespace

CAudioCtx::CAudioCtx(AudioDevice& device) : m_device(device) {}

CAudioCtx::~CAudioCtx() {
    Destroy();
}

bool CAudioCtx::Create() {
    std::lock_guard<std::mutex> guard(m_lock);
    // The device is opened only once, so a second Create returns true and does nothing. Clearing
    // m_ringTried lets the first Submit after this open make a ring in the default format.
    if (!m_opened) {
        if (!m_device.Open()) {
            PLAYBACK_TRACE("DirectSound: DirectSoundCreate8 cannot create DirectSound Object!\n");
            PLAYBACK_TRACE("CAudioCtx: can't create DirectSound Object...\n");
            return false;
        }
        m_opened = true;
        m_ringTried = false;
    }
    return true;
}

bool CAudioCtx::CreateBufferLocked() {
    // This is set before anything can fail, so Submit's lazy creation runs at most once per Create
    // even when this call fails. The old ring is released first, so a failure leaves no ring at
    // all.
    m_ringTried = true;
    if (m_hasBuffer) {
        m_device.ReleaseBuffer();
        m_hasBuffer = false;
    }
    AudioDeviceResult result = AudioDeviceResult::NoDevice;
    const uint32_t blockSize = m_blockSize.load(std::memory_order_relaxed);
    const bool validFormat =
        (m_channels == 1 || m_channels == 2) && (m_outputBits == 8 || m_outputBits == 16) && blockSize > 0;
    if (!validFormat) {
        result = AudioDeviceResult::InvalidParameter;
    } else if (m_opened) {
        PcmFormat format;
        format.channels = m_channels;
        format.samplesPerSecond = m_samplesPerSecond;
        format.bitsPerSample = m_outputBits;
        // Example: a 16,000-byte block gives a ring of 960,000 bytes. Without an opened device the
        // result stays NoDevice.
        result = m_device.CreateBuffer(format, blockSize * kBlockCount);
    }
    TraceCreateResult(result);
    m_hasBuffer = result == AudioDeviceResult::Ok;
    return m_hasBuffer;
}

bool CAudioCtx::SetFormat(uint32_t tagAndChannels, uint32_t samplesPerSecond, uint16_t bitsPerSample) {
    const auto tag = static_cast<uint16_t>(tagAndChannels & 0xFFFF);
    const auto channels = static_cast<uint16_t>(tagAndChannels >> 16);
    std::lock_guard<std::mutex> guard(m_lock);
    // Same tag, channels and rate is no change, unless the block does not follow that rate: the
    // construction default (16,160 bytes at 8000 Hz) is not kept by a recording that says
    // 8000 Hz, so that whether it plays does not depend on what played before it.
    if (tag == m_formatTag && channels == m_channels && samplesPerSecond == m_samplesPerSecond &&
        m_blockSize.load(std::memory_order_relaxed) == BlockSizeFor(m_outputBits, samplesPerSecond)) {
        // Only a ring that exists is "unchanged": without one, try again rather than report success.
        return m_hasBuffer || CreateBufferLocked();
    }
    // Stops and rewinds the device before the format fields change, so no block is written or
    // played in the old layout while the ring is replaced.
    FlushLocked();
    m_formatTag = tag;
    m_channels = channels;
    m_samplesPerSecond = samplesPerSecond;
    // The ADPCM is decoded to 16-bit PCM before it reaches the device.
    m_outputBits = (tag == kTagImaAdpcm && bitsPerSample == 4) ? 16 : bitsPerSample;
    m_blockSize.store(BlockSizeFor(m_outputBits, samplesPerSecond), std::memory_order_relaxed);
    return CreateBufferLocked();
}

uint32_t CAudioCtx::BlockSizeFor(uint16_t outputBits, uint32_t samplesPerSecond) {
    // Rates beyond what a device plays would overflow the ring size; such a format gets no ring.
    return static_cast<uint32_t>(samplesPerSecond <= 384000 ? uint64_t{outputBits} * samplesPerSecond / 8
                                                            : 0);
}

void CAudioCtx::StopLocked() {
    m_playing.store(false, std::memory_order_relaxed);
    m_device.Stop();
    m_wrapMark.store(0, std::memory_order_relaxed);
    m_writeOffset.store(0, std::memory_order_relaxed);
    m_device.SetPlayPosition(0);
}

void CAudioCtx::Flush() {
    std::lock_guard<std::mutex> guard(m_lock);
    FlushLocked();
}

void CAudioCtx::FlushLocked() {
    m_playing.store(false, std::memory_order_relaxed);
    m_writeOffset.store(0, std::memory_order_relaxed);
    m_wrapMark.store(0, std::memory_order_relaxed);
    if (m_hasBuffer) {
        // The device is muted here, and Submit puts m_volume back just before it starts playing
        // again.
        m_device.SetVolume(kSilentVolume);
        m_device.Stop();
        m_device.SetPlayPosition(0);
    }
}

void CAudioCtx::SetVolume(int32_t hundredthsDb) {
    // The stored value is what Submit applies when it restarts playback after a Flush has muted
    // the device.
    m_volume.store(hundredthsDb, std::memory_order_relaxed);
    m_device.SetVolume(hundredthsDb);
}

void CAudioCtx::Destroy() {
    std::lock_guard<std::mutex> guard(m_lock);
    // The buffer is stopped and released before the device closes. A second call finds nothing
    // left to do, which lets the destructor run it after an explicit Destroy.
    if (m_hasBuffer) {
        m_device.Stop();
        m_device.ReleaseBuffer();
        m_hasBuffer = false;
    }
    if (m_opened) {
        m_device.Close();
        m_opened = false;
    }
    m_playing.store(false, std::memory_order_relaxed);
    m_writeOffset.store(0, std::memory_order_relaxed);
    m_wrapMark.store(0, std::memory_order_relaxed);
}

int32_t CAudioCtx::VolumeFromSlider(int slider) {
    // Each step is 2 dB: slider 1 gives -1800 and slider 5 gives -1000.
    if (slider <= 0) return kSilentVolume;
    if (slider >= 10) return 0;
    return slider * 200 - 2000;
}

void CAudioCtx::AdvanceWriteOffsetLocked() {
    const uint32_t blockSize = m_blockSize.load(std::memory_order_relaxed);
    const uint32_t next = m_writeOffset.load(std::memory_order_relaxed) + blockSize;
    // Offsets step one block at a time, and the step past the last block wraps. Example with
    // 16,000-byte blocks: from 944,000 the next offset is 960,000, which is the ring's end, so it
    // becomes the wrap mark and the offset goes back to 0.
    if (next > (kBlockCount - 1) * blockSize) {
        m_wrapMark.store(next, std::memory_order_relaxed);
        m_writeOffset.store(0, std::memory_order_relaxed);
    } else {
        m_writeOffset.store(next, std::memory_order_relaxed);
    }
}

void CAudioCtx::FillBlockLocked(uint8_t* block, const uint8_t* payload, uint32_t payloadSize) {
    const uint32_t blockSize = m_blockSize.load(std::memory_order_relaxed);
    std::size_t used = 0;
    // A payload of exactly one block is copied as ready PCM. Any other size is decoded only when
    // the tag is one of the ADPCM tags.
    if (payloadSize == blockSize) {
        std::memcpy(block, payload, blockSize);
        used = blockSize;
    } else if (m_formatTag == kTagImaAdpcm || m_formatTag == kTagMsAdpcm) {
        // The decoder stops at the block's end, so a long chunk shows as a short result.
        used = DecodeImaAdpcm(payload, payloadSize, block, blockSize);
    }
    // Any shortfall, including a wrong-sized chunk in another format, fills the whole block with
    // silence. Unsigned 8-bit silence is 0x80, and signed 16-bit silence is 0.
    if (used != blockSize) {
        std::memset(block, m_outputBits == 8 ? 0x80 : 0, blockSize);
        PLAYBACK_TRACE("CAudioCtx::Process used!=DSB8_NOTIFY_SIZE \n");
    }
}

int32_t CAudioCtx::Submit(const FrameDescriptor& descriptor, int32_t& latencyMs) {
    const auto size = static_cast<int32_t>(std::min<uint32_t>(descriptor.payloadSize, INT32_MAX));
    return Submit(descriptor.payload, size, descriptor.kind, latencyMs);
}

int32_t CAudioCtx::Submit(const uint8_t* payload, int32_t payloadSize, int32_t kind, int32_t& latencyMs) {
    latencyMs = 0;
    std::lock_guard<std::mutex> guard(m_lock);
    // No recording set a format: the first chunk plays in the default one.
    if (!m_hasBuffer && m_opened && !m_ringTried) CreateBufferLocked();
    if (!m_hasBuffer) {
        PLAYBACK_TRACE("CAudioCtx::Process ddsound init failed cuz no device or something \n");
        return -1;
    }
    const uint32_t blockSize = m_blockSize.load(std::memory_order_relaxed);
    // 64-bit: a ring of 60 s at high rates times 1000 does not fit 32 bits.
    const int64_t total = int64_t{blockSize} * kBlockCount;

    if (m_playing.load(std::memory_order_relaxed)) {
        uint32_t cursor = 0;
        if (!m_device.GetPlayCursor(cursor)) {
            StopLocked();
            PLAYBACK_TRACE("CAudioCtx::Process GetCurrentPosition failed \n");
            return -1;
        }
        const int64_t play = cursor;
        const int64_t write = m_writeOffset.load(std::memory_order_relaxed);
        const int64_t wrap = m_wrapMark.load(std::memory_order_relaxed);
        if (write < play) {
            // write < play is expected only when the writer has wrapped while the cursor is still
            // in the ring's second half. Otherwise the cursor has played past everything written.
            if (wrap == 0 || play <= total / 2) {
                // The device has played past everything written: start again from the ring's start.
                PLAYBACK_TRACE(
                    "CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& play pos %d > current pos %d ,  "
                    "diff %d\n",
                    static_cast<int>(play), static_cast<int>(write), static_cast<int>(play - write));
                StopLocked();
            } else {
                // Latency is the bytes from the cursor to the wrap mark plus the bytes written
                // since the wrap, converted to milliseconds with one block taken as one second.
                // Example: wrap 960,000, write 32,000, play 944,000 and 16,000-byte blocks give
                // 48,000 bytes, which is 3000 ms.
                latencyMs = static_cast<int32_t>((write + wrap - play) * 1000 / blockSize);
            }
        } else if (write - play > total / 2) {
            // A writer more than half the ring ahead of the cursor no longer matches it, so
            // playback restarts.
            PLAYBACK_TRACE(
                "CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& current pos %d > play pos %d too much "
                ", diff "
                "%d\n",
                static_cast<int>(write), static_cast<int>(play), static_cast<int>(write - play));
            StopLocked();
        } else {
            // Here the cursor is at or behind the writer, so any earlier wrap has been passed and
            // the mark is cleared. Example: write 48,000 and play 16,000 give 2000 ms.
            m_wrapMark.store(0, std::memory_order_relaxed);
            latencyMs = static_cast<int32_t>((write - play) * 1000 / blockSize);
        }
    }

    // Covers both a fresh start and a stop made just above: the chunk goes into block 0, and
    // playback starts from there.
    if (!m_playing.load(std::memory_order_relaxed)) {
        m_writeOffset.store(0, std::memory_order_relaxed);
        m_wrapMark.store(0, std::memory_order_relaxed);
        if (!m_device.SetPlayPosition(0)) {
            PLAYBACK_TRACE("CAudioCtx::Process SetCurrentPosition failed \n");
            return -1;
        }
    }

    // A missing or foreign chunk still uses one block of offset but writes none of the block's
    // bytes. When stopped, it does not start playback.
    if (payload == nullptr || payloadSize < 1 || kind != kAudioFrameKind) {
        PLAYBACK_TRACE(
            "CAudioCtx::Process audio data ????? afrm.fsize %d < 1 || afrm.ftype %d != ft_imaadpcm  \n",
            static_cast<int>(payloadSize), static_cast<int>(kind));
        // Keeps the wrap rule, so the write offset never points past the ring.
        AdvanceWriteOffsetLocked();
        return 0;
    }

    AudioLock region;
    AudioDeviceResult locked =
        m_device.Lock(m_writeOffset.load(std::memory_order_relaxed), blockSize, region);
    if (locked == AudioDeviceResult::BufferLost) {
        PLAYBACK_TRACE("CAudioCtx::Process1 DSERR_BUFFERLOST \n");
        m_device.Restore();
        locked = m_device.Lock(m_writeOffset.load(std::memory_order_relaxed), blockSize, region);
    }
    if (locked != AudioDeviceResult::Ok) {
        PLAYBACK_TRACE("CAudioCtx::Process2 DSERR_BUFFERLOST \n");
        return -1;
    }
    // The block must come back as one span of exactly blockSize bytes. Offsets are whole blocks,
    // so a block never straddles the ring's end. On a mismatch the region is returned and the
    // write offset stays where it is.
    if (region.first == nullptr || region.second != nullptr || region.secondBytes != 0 ||
        region.firstBytes != blockSize) {
        m_device.Unlock(region);
        PLAYBACK_TRACE("CAudioCtx::Process m_pDSBuf8->Unlock continue\n");
        return -1;
    }
    FillBlockLocked(region.first, payload, static_cast<uint32_t>(payloadSize));
    m_device.Unlock(region);
    AdvanceWriteOffsetLocked();

    if (m_playing.load(std::memory_order_relaxed)) return 0;
    // The device is rewound to match the writer, which was reset to 0 above. The volume muted by a
    // Flush is restored before Play.
    m_device.SetPlayPosition(0);
    m_device.SetVolume(m_volume.load(std::memory_order_relaxed));
    if (!m_device.Play()) {
        // After a failed start the writer stays at 0, so the next chunk tries again from the
        // ring's start.
        m_writeOffset.store(0, std::memory_order_relaxed);
        m_wrapMark.store(0, std::memory_order_relaxed);
        PLAYBACK_TRACE("CAudioCtx::Process Start to play failed XXX \n");
        return -1;
    }
    m_playing.store(true, std::memory_order_relaxed);
    PLAYBACK_TRACE("CAudioCtx::Process Audio start to play ~~~~~~~~~~~~ \n");
    return 0;
}

}  // namespace qrn
