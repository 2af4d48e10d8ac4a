/*
 * Plays a looping PCM ring buffer through an SDL audio device. The caller writes into the ring
 * between Lock and Unlock while SDL's callback thread copies from the play cursor in Fill; both
 * sides share m_ringLock, which guards the ring and every cursor field. GetPlayCursor estimates
 * the position inside the last handed-over chunk from the time since that callback. Volume is
 * applied as attenuation to the copied stream only, never to the ring. Open must succeed before
 * CreateBuffer, which opens the device, and each new CreateBuffer or Close first releases the
 * previous device and ring.
 */
#include "platform/SdlAudioDevice.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/NowNs.h"
#include "platform/PlatformTrace.h"

namespace qrn {

namespace {
// SDL's dummy and disk drivers run fast with small buffers.
constexpr Uint16 kCallbackSamples = 2048;
}  // namespace

SdlAudioDevice::~SdlAudioDevice() {
    // This releases the device before SDL's audio subsystem, through Close.
    Close();
}

bool SdlAudioDevice::Open() {
    // A second Open does nothing, so the subsystem is initialised once and quit once in Close.
    if (m_sdlInitialised) return true;
    // SIGINT and SIGTERM are the program's: a job must stop cleanly on them, not be swallowed.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        PLATFORM_TRACE("SdlAudioDevice: SDL audio init failed: %s\n", SDL_GetError());
        return false;
    }
    m_sdlInitialised = true;
    return true;
}

void SdlAudioDevice::Close() {
    ReleaseBuffer();
    if (m_sdlInitialised) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_sdlInitialised = false;
    }
}

AudioDeviceResult SdlAudioDevice::CreateBuffer(const PcmFormat& format, uint32_t bytes) {
    ReleaseBuffer();
    if (!m_sdlInitialised) return AudioDeviceResult::NoDevice;
    // Bytes per frame: stereo 16-bit gives 2 * 16 / 8 = 4, so the ring size must be a multiple of
    // 4.
    const uint32_t frameBytes = uint32_t{format.channels} * format.bitsPerSample / 8;
    if (bytes == 0 || frameBytes == 0 || bytes % frameBytes != 0 || format.samplesPerSecond == 0 ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16) || format.samplesPerSecond > INT32_MAX)
        return AudioDeviceResult::InvalidParameter;
    {
        std::lock_guard<std::mutex> guard(m_ringLock);
        try {
            // The ring is filled with the format's silence: 0x80 is the midpoint of unsigned 8-bit
            // samples, and 0 that of signed 16-bit.
            m_ring.assign(bytes, format.bitsPerSample == 8 ? 0x80 : 0);
        } catch (const std::bad_alloc&) {
            m_ring.clear();
            return AudioDeviceResult::OutOfMemory;
        }
        m_cursor = 0;
        m_lastLength = 0;
        m_lastCallbackNs = 0;
        m_playing = false;
        // Example: 44100 Hz at 4 bytes a frame gives 176400 bytes a second, which GetPlayCursor
        // uses.
        m_bytesPerSecond = frameBytes * format.samplesPerSecond;
        m_sixteenBit = format.bitsPerSample == 16;
        m_silence = m_sixteenBit ? 0 : 0x80;
    }
    // The ring and its fields are in place before the device opens, so the first callback already
    // sees them.
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = static_cast<int>(format.samplesPerSecond);
    want.format = m_sixteenBit ? AUDIO_S16LSB : AUDIO_U8;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = kCallbackSamples;
    want.callback = &SdlAudioDevice::Callback;
    want.userdata = this;
    // SDL converts to whatever the hardware takes, so the callback always sees the ring's format.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (id == 0) {
        PLATFORM_TRACE("SdlAudioDevice: no audio device: %s\n", SDL_GetError());
        std::lock_guard<std::mutex> guard(m_ringLock);
        m_ring.clear();
        m_ring.shrink_to_fit();
        return AudioDeviceResult::NoDevice;
    }
    m_deviceId = id;
    // Runs from now on; it plays silence until Play.
    SDL_PauseAudioDevice(id, 0);
    return AudioDeviceResult::Ok;
}

void SdlAudioDevice::ReleaseBuffer() {
    // The device is closed first so no callback reads the ring after it is freed below; Fill takes
    // m_ringLock itself.
    if (m_deviceId != 0) {
        // Waits for a running callback; m_ringLock must not be held here.
        SDL_CloseAudioDevice(m_deviceId);
        m_deviceId = 0;
    }
    std::lock_guard<std::mutex> guard(m_ringLock);
    m_ring.clear();
    m_ring.shrink_to_fit();
    m_playing = false;
}

bool SdlAudioDevice::GetPlayCursor(uint32_t& cursor) {
    std::lock_guard<std::mutex> guard(m_ringLock);
    if (m_ring.empty()) return false;
    const auto size = static_cast<uint32_t>(m_ring.size());
    // The loudspeaker is somewhere inside what the last callback handed over: estimate where by
    // the time since, never past its end.
    uint64_t played = 0;
    if (m_playing && m_lastLength > 0) {
        const int64_t elapsed = std::max<int64_t>(0, NowNs() - m_lastCallbackNs);
        played =
            std::min<uint64_t>(m_lastLength, static_cast<uint64_t>(elapsed) * m_bytesPerSecond / 1000000000);
        const uint32_t frameBytes = m_sixteenBit ? 2 : 1;
        // The count is rounded down to the sample size: 2 bytes for 16-bit, 1 for 8-bit.
        played -= played % frameBytes;
    }
    // This is where the last chunk began, since m_cursor already points past it. Example: a ring
    // of 8000, cursor 1000 and last chunk 2048 give a start of 6952, and 882 bytes played then
    // give a cursor of 7834.
    const uint64_t start = (uint64_t{m_cursor} + size - m_lastLength % size) % size;
    cursor = static_cast<uint32_t>((start + played) % size);
    return true;
}

bool SdlAudioDevice::SetPlayPosition(uint32_t cursor) {
    std::lock_guard<std::mutex> guard(m_ringLock);
    if (m_ring.empty() || cursor >= m_ring.size()) return false;
    m_cursor = cursor;
    // Clearing the last length makes GetPlayCursor report exactly the new position until the next
    // callback.
    m_lastLength = 0;
    return true;
}

AudioDeviceResult SdlAudioDevice::Lock(uint32_t offset, uint32_t bytes, AudioLock& region) {
    region = AudioLock{};
    // The lock is taken by hand because on success it stays held past the return. The caller must
    // call Unlock after each Ok, and the callback waits meanwhile.
    m_ringLock.lock();
    const auto size = static_cast<uint32_t>(m_ring.size());
    // A request larger than the ring or starting outside it fails and releases the lock at once.
    if (size == 0 || offset >= size || bytes == 0 || bytes > size) {
        m_ringLock.unlock();
        return AudioDeviceResult::InvalidParameter;
    }
    region.first = m_ring.data() + offset;
    region.firstBytes = std::min(bytes, size - offset);
    // A region crossing the end wraps: offset 7000 with 2000 bytes in a ring of 8000 gives 1000
    // bytes at 7000 and 1000 at 0.
    if (region.firstBytes < bytes) {
        region.second = m_ring.data();
        region.secondBytes = bytes - region.firstBytes;
    }
    return AudioDeviceResult::Ok;
}

void SdlAudioDevice::Unlock(const AudioLock&) {
    m_ringLock.unlock();
}

// The ring lives in ordinary memory and is never lost.
bool SdlAudioDevice::Restore() {
    return true;
}

bool SdlAudioDevice::Play() {
    std::lock_guard<std::mutex> guard(m_ringLock);
    // Play needs a ring made by CreateBuffer.
    if (m_ring.empty()) return false;
    m_playing = true;
    return true;
}

void SdlAudioDevice::Stop() {
    std::lock_guard<std::mutex> guard(m_ringLock);
    m_playing = false;
    // Zeroing the last length pins the cursor reported by GetPlayCursor at m_cursor.
    m_lastLength = 0;
}

void SdlAudioDevice::SetVolume(int32_t hundredthsDb) {
    // Relaxed order is enough, because Fill reads the value once per callback and needs no
    // ordering with other data.
    m_volume.store(hundredthsDb, std::memory_order_relaxed);
}

void SdlAudioDevice::Callback(void* self, uint8_t* stream, int length) {
    // SDL hands the object back through userdata; a negative length is treated as zero.
    static_cast<SdlAudioDevice*>(self)->Fill(stream, length > 0 ? static_cast<uint32_t>(length) : 0);
}

void SdlAudioDevice::Fill(uint8_t* stream, uint32_t length) {
    std::lock_guard<std::mutex> guard(m_ringLock);
    const auto size = static_cast<uint32_t>(m_ring.size());
    if (!m_playing || size == 0) {
        std::memset(stream, m_silence, length);
        return;
    }
    uint32_t done = 0;
    while (done < length) {
        // Each copy runs up to the ring's end and then wraps to 0, so a callback longer than the
        // ring repeats it.
        const uint32_t piece = std::min(length - done, size - m_cursor);
        std::memcpy(stream + done, m_ring.data() + m_cursor, piece);
        done += piece;
        m_cursor = (m_cursor + piece) % size;
    }
    // The length is capped at the ring size, since a chunk longer than the ring has replayed part
    // of it.
    m_lastLength = std::min(length, size);
    m_lastCallbackNs = NowNs();

    const int32_t volume = m_volume.load(std::memory_order_relaxed);
    // A volume of zero or above leaves the samples untouched; only attenuation is done.
    if (volume >= 0) return;
    // Hundredths of a decibel become amplitude as 10^(v/100/20) = 10^(v/2000): -600 (-6 dB) gives
    // about 0.50, and -10000 or lower mutes.
    const double gain = volume <= -10000 ? 0.0 : std::pow(10.0, volume / 2000.0);
    if (m_sixteenBit) {
        for (uint32_t i = 0; i + 1 < length; i += 2) {
            // Each 16-bit sample is read little-endian, matching AUDIO_S16LSB, and written back
            // the same way after scaling.
            const auto sample = static_cast<int16_t>(stream[i] | (stream[i + 1] << 8));
            const auto scaled = static_cast<int16_t>(std::lround(sample * gain));
            stream[i] = static_cast<uint8_t>(scaled & 0xFF);
            stream[i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(scaled) >> 8) & 0xFF);
        }
    } else {
        for (uint32_t i = 0; i < length; ++i)
            stream[i] = static_cast<uint8_t>(128 + std::lround((stream[i] - 128) * gain));
    }
}

}  // namespace qrn
