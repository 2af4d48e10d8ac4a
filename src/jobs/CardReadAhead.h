#pragma once
// Reads the card ahead of a copy on a thread of its own: while a job writes out what one span
// of the card holds, the next span is read into another buffer. The job asks for a span with
// Take; a span that was not read ahead (or whose read failed) is the job's to read itself, so
// every failure is met, and reported, where it was before.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "storage/CStoReader.h"

namespace qrn {

class CardReadAhead {
public:
    CardReadAhead() = default;
    // Waits for a read in progress and ends the thread.
    ~CardReadAhead();
    CardReadAhead(const CardReadAhead&) = delete;
    CardReadAhead& operator=(const CardReadAhead&) = delete;

    // Opens a handle of its own on drive `driveNumber` of the drive list and starts the thread;
    // false (nothing is ever read ahead) when either fails.
    bool Open(int driveNumber);

    // Begins reading `bytes` at card address `address` into `buffer`, which the caller leaves
    // alone until Take. Does nothing when not open or while another read is pending.
    void Begin(int64_t address, uint32_t bytes, uint8_t* buffer);
    // Waits for the read begun last. True when it was at `address`, read at least `bytes`,
    // and succeeded; `*readBytes` is then how many bytes it read. The read is used up either way.
    bool Take(int64_t address, uint32_t bytes, uint32_t* readBytes);
    // Whether no read is in progress or waits to be taken.
    bool Idle();
    // Reads `bytes` at `address` into `buffer` at once, on the calling thread, after a read in
    // progress (which stays to be taken). False when not open or when the read failed.
    bool ReadNow(int64_t address, uint32_t bytes, uint8_t* buffer);

private:
    void Loop();
    // Waits under `lock` until no read is pending.
    void WaitIdle(std::unique_lock<std::mutex>& lock);

    CStoReader m_reader;  // used by the thread, and by ReadNow while the thread is idle
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_quit = false;
    bool m_pending = false;  // a read was begun and is not finished
    bool m_ready = false;    // a finished read waits for Take
    bool m_succeeded = false;
    int64_t m_address = 0;
    uint32_t m_bytes = 0;
    uint8_t* m_buffer = nullptr;
};

}  // namespace qrn
