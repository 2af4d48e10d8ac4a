#pragma once
// AudioDevice over SDL2's callback audio: SDL's audio thread copies the ring from the play cursor
// into its buffer and advances the cursor. With no usable audio driver Open or CreateBuffer fail,
// which the audio output treats as "no sound device".
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/AudioDevice.h"

namespace qrn {

class SdlAudioDevice final : public AudioDevice {
public:
    SdlAudioDevice() = default;
    ~SdlAudioDevice() override;
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    bool Open() override;
    void Close() override;
    AudioDeviceResult CreateBuffer(const PcmFormat& format, uint32_t bytes) override;
    void ReleaseBuffer() override;
    bool GetPlayCursor(uint32_t& cursor) override;
    bool SetPlayPosition(uint32_t cursor) override;
    AudioDeviceResult Lock(uint32_t offset, uint32_t bytes, AudioLock& region) override;
    void Unlock(const AudioLock& region) override;
    bool Restore() override;
    bool Play() override;
    void Stop() override;
    void SetVolume(int32_t hundredthsDb) override;

private:
    static void Callback(void* self, uint8_t* stream, int length);
    void Fill(uint8_t* stream, uint32_t length);

    bool m_sdlInitialised = false;  // caller's thread only
    uint32_t m_deviceId = 0;        // caller's thread only; 0 = no SDL device open
    // m_ringLock guards the ring and the cursor fields below; it is held by SDL's audio thread
    // while it fills its buffer and by the writer between Lock and Unlock.
    std::mutex m_ringLock;
    std::vector<uint8_t> m_ring;
    uint32_t m_cursor = 0;         // next ring byte the callback reads
    uint32_t m_lastLength = 0;     // bytes handed to SDL by the last callback
    int64_t m_lastCallbackNs = 0;  // when that callback ran
    uint32_t m_bytesPerSecond = 0;
    uint8_t m_silence = 0;
    bool m_sixteenBit = true;
    bool m_playing = false;
    std::atomic<int32_t> m_volume{0};  // any thread
};

}  // namespace qrn
