#pragma once
// The sound device the audio output plays through: one looping ring of PCM bytes with a play
// cursor. Only standard headers here, so the core does not depend on any sound library.
#include <cstdint>

namespace qrn {

struct PcmFormat {
    uint16_t channels = 1;
    uint32_t samplesPerSecond = 8000;
    uint16_t bitsPerSample = 16;  // 8 (unsigned) or 16 (signed, little-endian)
};

enum class AudioDeviceResult {
    Ok,
    NoDevice,  // no sound device could be opened for the ring
    OutOfMemory,
    InvalidParameter,  // format or size the device cannot take
    BufferLost,        // the ring lost its contents; Restore, then lock again
    Failed,
};

// A locked region of the ring. `second` is set when the region wraps past the ring's end.
struct AudioLock {
    uint8_t* first = nullptr;
    uint32_t firstBytes = 0;
    uint8_t* second = nullptr;
    uint32_t secondBytes = 0;
};

// Calls other than SetVolume come from one thread at a time (the audio output serialises them);
// SetVolume may come from any thread at any time. The device's own playback thread reads the
// ring only outside Lock/Unlock.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    // Opens the sound system; false when there is none.
    virtual bool Open() = 0;
    // Releases the ring and the sound system.
    virtual void Close() = 0;

    // Replaces the ring by a silent, stopped one of `bytes` bytes in `format`, play position 0.
    virtual AudioDeviceResult CreateBuffer(const PcmFormat& format, uint32_t bytes) = 0;
    virtual void ReleaseBuffer() = 0;

    // Byte offset in the ring of what the loudspeaker plays now. False without a ring.
    virtual bool GetPlayCursor(uint32_t& cursor) = 0;
    virtual bool SetPlayPosition(uint32_t cursor) = 0;

    // Gives write access to `bytes` bytes at `offset` until Unlock. On anything but Ok nothing is
    // held and Unlock must not be called.
    virtual AudioDeviceResult Lock(uint32_t offset, uint32_t bytes, AudioLock& region) = 0;
    virtual void Unlock(const AudioLock& region) = 0;
    // Brings back a lost ring so it can be locked again.
    virtual bool Restore() = 0;

    // Starts playing the ring in a loop from the play position.
    virtual bool Play() = 0;
    // Stops playing; the play position stays where it is.
    virtual void Stop() = 0;
    // Attenuation in hundredths of a decibel: 0 full, -10000 silent. Kept across rings.
    virtual void SetVolume(int32_t hundredthsDb) = 0;
};

}  // namespace qrn
