/*
 * Runs card reads on a thread of its own, one at a time: Begin records a span under m_mutex and
 * wakes Loop, Loop reads it with the lock released and then marks it ready, and Take or ReadNow
 * wait until no read is pending. m_pending and m_ready, guarded by m_mutex and signalled on
 * m_changed, are the state the job thread and the reading thread share.
 */
#include "jobs/CardReadAhead.h"

#include <system_error>

namespace qrn {

CardReadAhead::~CardReadAhead() {
    // Without a thread (Open never succeeded) there is nothing to stop.
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so Loop's wait cannot miss it; a read in progress still finishes,
        // since Loop checks m_quit only while waiting.
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

bool CardReadAhead::Open(int driveNumber) {
    // A second Open keeps the thread and handle already running.
    if (m_thread.joinable()) return true;
    if (!m_reader.OpenDevice(driveNumber, RawDevice::kGenericRead)) return false;
    try {
        m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        // The handle is closed, so a failed Open leaves nothing open.
        m_reader.CloseDevice();
        return false;
    }
    return true;
}

void CardReadAhead::Begin(int64_t address, uint32_t bytes, uint8_t* buffer) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable() || m_pending || buffer == nullptr || bytes == 0) return;
        m_pending = true;
        m_ready = false;
        m_address = address;
        m_bytes = bytes;
        m_buffer = buffer;
    }
    m_changed.notify_all();
}

bool CardReadAhead::Take(int64_t address, uint32_t bytes, uint32_t* readBytes) {
    std::unique_lock lock(m_mutex);
    WaitIdle(lock);
    if (!m_ready) return false;
    m_ready = false;
    // m_ready is cleared first, so a read that does not match is thrown away. For example, after
    // Begin(4096, 65536, ...), Take(4096, 32768) succeeds with 65536 read bytes, while Take(8192,
    // ...) fails.
    if (!m_succeeded || m_address != address || m_bytes < bytes) return false;
    if (readBytes != nullptr) *readBytes = m_bytes;
    return true;
}

bool CardReadAhead::Idle() {
    std::lock_guard lock(m_mutex);
    return !m_pending && !m_ready;
}

bool CardReadAhead::ReadNow(int64_t address, uint32_t bytes, uint8_t* buffer) {
    std::unique_lock lock(m_mutex);
    WaitIdle(lock);
    // The thread is idle and cannot start another read while the lock is held.
    return m_thread.joinable() && buffer != nullptr &&
           m_reader.SetDevicePointer64(address, RawDevice::kFromStart) && m_reader.ReadDevice(buffer, bytes);
}

void CardReadAhead::WaitIdle(std::unique_lock<std::mutex>& lock) {
    m_changed.wait(lock, [this] { return !m_pending; });
}

void CardReadAhead::Loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_pending; });
        if (m_quit) return;
        const int64_t address = m_address;
        const uint32_t bytes = m_bytes;
        uint8_t* const buffer = m_buffer;
        // The lock is released during the device read so Begin, Idle and Take callers are not held
        // up meanwhile.
        lock.unlock();
        const bool succeeded =
            m_reader.SetDevicePointer64(address, RawDevice::kFromStart) && m_reader.ReadDevice(buffer, bytes);
        lock.lock();
        m_succeeded = succeeded;
        m_pending = false;
        m_ready = true;
        m_changed.notify_all();
    }
}

}  // namespace qrn
