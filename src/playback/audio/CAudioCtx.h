#pragma once
// The process's audio output: plays the recordings' audio chunks through a looping ring of 60
// one-second blocks on an AudioDevice and tells the engine how far ahead of the loudspeaker the
// written sound is (the latency the engine pulls its video clock by).
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/AudioDevice.h"
#include "playback/rings/FrameDescriptor.h"

namespace qrn {

class CAudioCtx {
public:
    static constexpr int32_t kAudioFrameKind = FrameDescriptor::kKindAudio;
    static constexpr uint32_t kBlockCount = 60;
    static constexpr int32_t kSilentVolume = -10000;

    // The device must outlive the object. Nothing is opened before Create.
    explicit CAudioCtx(AudioDevice& device);
    ~CAudioCtx();
    CAudioCtx(const CAudioCtx&) = delete;
    CAudioCtx& operator=(const CAudioCtx&) = delete;

    // Opens the sound system; false when there is none. The ring is made once, in the first
    // recording's format (SetFormat), or in the default format at the first chunk when no format
    // was set: opening the device in one format and again in another delays the first picture
    // by the device's start-up twice. Without a ring the object stays usable without sound:
    // every Submit returns -1.
    bool Create();
    // `tagAndChannels`: format tag in the low 16 bits, channels in the high 16. Does nothing when
    // tag, channels and rate are unchanged and there is a ring; else stops and replaces the ring.
    // False when the ring cannot be made (the object then has none).
    bool SetFormat(uint32_t tagAndChannels, uint32_t samplesPerSecond, uint16_t bitsPerSample);
    // Plays one chunk. 0 = accepted, `latencyMs` = sound queued ahead of the loudspeaker before
    // this chunk; -1 = not accepted. The payload is only read during the call.
    int32_t Submit(const uint8_t* payload, int32_t payloadSize, int32_t kind, int32_t& latencyMs);
    int32_t Submit(const FrameDescriptor& descriptor, int32_t& latencyMs);
    // Stops playing and rewinds to the ring's start.
    void Flush();
    // Any thread; touches only the volume and the device's volume control.
    void SetVolume(int32_t hundredthsDb);
    void Destroy();

    // The user interface's 0..10 slider in hundredths of a decibel (out-of-range values clamp).
    static int32_t VolumeFromSlider(int slider);

    bool Playing() const { return m_playing.load(std::memory_order_relaxed); }
    uint32_t WriteOffset() const { return m_writeOffset.load(std::memory_order_relaxed); }
    uint32_t WrapMark() const { return m_wrapMark.load(std::memory_order_relaxed); }
    uint32_t BlockSize() const { return m_blockSize.load(std::memory_order_relaxed); }
    int32_t Volume() const { return m_volume.load(std::memory_order_relaxed); }

private:
    // One second of output: the ring's block.
    static uint32_t BlockSizeFor(uint16_t outputBits, uint32_t samplesPerSecond);
    bool CreateBufferLocked();
    void StopLocked();
    void FlushLocked();
    void AdvanceWriteOffsetLocked();
    void FillBlockLocked(uint8_t* block, const uint8_t* payload, uint32_t payloadSize);

    AudioDevice& m_device;
    // Serialises Submit, Flush, SetFormat, Create and Destroy: Flush may come from the engine's
    // stop handling while the playback thread submits. SetVolume does not take it.
    std::mutex m_lock;
    bool m_opened = false;     // guarded by m_lock
    bool m_hasBuffer = false;  // guarded by m_lock
    bool m_ringTried = false;  // guarded by m_lock: a ring was asked of the device since Create
    // Written under m_lock; atomic so observers may read them from any thread.
    std::atomic<bool> m_playing{false};
    std::atomic<uint32_t> m_writeOffset{0};
    std::atomic<uint32_t> m_wrapMark{0};
    std::atomic<uint32_t> m_blockSize{16160};
    std::atomic<int32_t> m_volume{0};  // any thread
    // Format, guarded by m_lock.
    uint16_t m_formatTag = 17;
    uint16_t m_channels = 1;
    uint32_t m_samplesPerSecond = 8000;
    uint16_t m_outputBits = 16;
};

}  // namespace qrn
