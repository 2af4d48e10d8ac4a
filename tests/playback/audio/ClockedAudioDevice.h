#pragma once
// An AudioDevice for tests: the ring is plain memory and the play cursor moves only when the test
// advances it, as if it were the device's clock. Each failure a real device can report can be
// switched on. Thread-safe, so the threaded tests can use it too.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/AudioDevice.h"

namespace qrn::test {

class ClockedAudioDevice : public AudioDevice {
public:
    // Switches for the failures; set before the call that should fail.
    bool openFails = false;
    AudioDeviceResult createResult = AudioDeviceResult::Ok;
    bool cursorFails = false;
    bool setPositionFails = false;
    int lockLostCount = 0;    // the next n locks report a lost ring
    bool lockSplits = false;  // the locked region comes back in two parts
    bool playFails = false;
    uint8_t fillByte = 0xAA;  // what a new ring holds, so unwritten bytes show

    bool Open() override {
        ++opens;
        return !openFails;
    }
    void Close() override {
        ++closes;
        ReleaseBuffer();
    }

    AudioDeviceResult CreateBuffer(const PcmFormat& format, uint32_t bytes) override {
        std::lock_guard<std::mutex> guard(m_lock);
        ++creates;
        if (createResult != AudioDeviceResult::Ok) return createResult;
        m_ring.assign(bytes, fillByte);
        m_format = format;
        m_cursor = 0;
        m_playing = false;
        return AudioDeviceResult::Ok;
    }
    void ReleaseBuffer() override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ring.clear();
        m_playing = false;
    }
    bool GetPlayCursor(uint32_t& cursor) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (cursorFails || m_ring.empty()) return false;
        cursor = m_cursor;
        return true;
    }
    bool SetPlayPosition(uint32_t cursor) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (setPositionFails || m_ring.empty() || cursor >= m_ring.size()) return false;
        m_cursor = cursor;
        return true;
    }
    AudioDeviceResult Lock(uint32_t offset, uint32_t bytes, AudioLock& region) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (lockLostCount > 0) {
            --lockLostCount;
            return AudioDeviceResult::BufferLost;
        }
        if (m_ring.empty() || offset >= m_ring.size() || bytes > m_ring.size())
            return AudioDeviceResult::Failed;
        const auto size = static_cast<uint32_t>(m_ring.size());
        region = AudioLock{};
        region.first = m_ring.data() + offset;
        region.firstBytes = std::min(bytes, size - offset);
        if (lockSplits && region.firstBytes > 1) region.firstBytes /= 2;
        if (region.firstBytes < bytes) {
            region.second = m_ring.data();
            region.secondBytes = bytes - region.firstBytes;
        }
        ++locks;
        return AudioDeviceResult::Ok;
    }
    void Unlock(const AudioLock&) override {
        std::lock_guard<std::mutex> guard(m_lock);
        ++unlocks;
    }
    bool Restore() override {
        std::lock_guard<std::mutex> guard(m_lock);
        ++restores;
        return true;
    }
    bool Play() override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (playFails || m_ring.empty()) return false;
        m_playing = true;
        return true;
    }
    void Stop() override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_playing = false;
        ++stops;
    }
    void SetVolume(int32_t hundredthsDb) override { volume.store(hundredthsDb); }

    // The device's clock: plays `bytes` more of the ring when running.
    void Advance(uint32_t bytes) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_playing && !m_ring.empty())
            m_cursor = static_cast<uint32_t>((uint64_t{m_cursor} + bytes) % m_ring.size());
    }
    bool IsPlaying() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_playing;
    }
    uint32_t Cursor() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_cursor;
    }
    std::vector<uint8_t> Ring() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_ring;
    }
    PcmFormat Format() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_format;
    }

    // Counters, read by the test between calls.
    int opens = 0;
    int closes = 0;
    int creates = 0;
    int locks = 0;
    int unlocks = 0;
    int restores = 0;
    int stops = 0;
    std::atomic<int32_t> volume{12345};  // 12345: never set

private:
    std::mutex m_lock;
    std::vector<uint8_t> m_ring;
    PcmFormat m_format;
    uint32_t m_cursor = 0;
    bool m_playing = false;
};

}  // namespace qrn::test
