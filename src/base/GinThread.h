#pragma once
// Thread base that a class may inherit several times with different tags T, one worker
// thread per base. Each base's run function is `Run(GinThreadTag<T>)`, so an owner overrides
// the run function of each of its bases separately; calls to Start / StopAndWait are
// qualified with the base (GinThread<int>::Start()).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/Trace.h"

namespace qrn {

template <typename T>
struct GinThreadTag {};

template <typename T>
class GinThread {
public:
    enum State : int32_t { kStarting = 0, kRunning = 1, kFinished = 2 };

    GinThread() = default;
    GinThread(const GinThread&) = delete;
    GinThread& operator=(const GinThread&) = delete;

    // The thread is not left running on a destroyed owner: the panic is traced, the stop
    // flag set, and the destructor waits for the run function to return. By then the owner's
    // own part is gone, so owners stop their threads in their own destructors.
    virtual ~GinThread() {
        if (m_alive.load(std::memory_order_relaxed)) {
            BASE_TRACE("Panic: ~GinThread() alive \n");
            RequestStop();
        }
        if (m_handle.joinable()) m_handle.join();
    }

    // Returns once the run function has begun (true), or false when the thread could not be created.
    bool Start() {
        if (m_alive.load(std::memory_order_relaxed)) return true;
        if (!StartNoWait()) return false;
        std::unique_lock<std::mutex> lock(m_signalLock);
        m_signal.wait(lock, [this] { return m_state.load(std::memory_order_acquire) != kStarting; });
        return true;
    }

    bool StartNoWait() {
        if (m_alive.load(std::memory_order_relaxed)) return true;
        m_state.store(kStarting, std::memory_order_relaxed);
        if (m_handle.joinable()) m_handle.join();  // the previous run has returned (alive is 0)
        // Alive from here on, not from the thread's entry: a stop requested before the new
        // thread runs is then kept and waited for, instead of being lost and leaving a run
        // to start after its owner believes the thread has ended.
        m_stop.store(false, std::memory_order_relaxed);
        m_alive.store(true, std::memory_order_release);
        try {
            m_handle = std::thread([this] { ThreadFunc(); });
        } catch (...) {
            m_alive.store(false, std::memory_order_release);
            return false;
        }
        return true;
    }

    // Cooperative stop: sets the stop request and waits until the run function has returned.
    void StopAndWait() {
        if (!m_alive.load(std::memory_order_relaxed)) return;
        RequestStop();
        std::unique_lock<std::mutex> lock(m_signalLock);
        m_signal.wait(lock, [this] { return !m_alive.load(std::memory_order_acquire); });
    }

    // Acquire: an owner that sees the run ended also sees everything the run function wrote.
    bool IsAlive() const { return m_alive.load(std::memory_order_acquire); }
    bool StopRequested() const { return m_stop.load(std::memory_order_relaxed); }
    int32_t ThreadState() const { return m_state.load(std::memory_order_acquire); }

protected:
    virtual void Run(GinThreadTag<T>) = 0;

    // For run functions: sleeps for `duration` or until a stop is requested, whichever comes
    // first. Returns false when the stop was requested.
    bool SleepUnlessStopped(std::chrono::milliseconds duration) {
        std::unique_lock<std::mutex> lock(m_signalLock);
        return !m_signal.wait_for(lock, duration, [this] { return m_stop.load(std::memory_order_relaxed); });
    }

private:
    void RequestStop() {
        std::lock_guard<std::mutex> lock(m_signalLock);
        m_stop.store(true, std::memory_order_relaxed);
        m_signal.notify_all();
    }

    void ThreadFunc() {
        {
            std::lock_guard<std::mutex> lock(m_signalLock);
            m_state.store(kRunning, std::memory_order_release);
            m_signal.notify_all();
        }
        Run(GinThreadTag<T>{});
        // Notified under the lock: a waiter may destroy the owner as soon as it sees the end,
        // and the thread touches nothing after releasing the lock.
        std::lock_guard<std::mutex> lock(m_signalLock);
        m_state.store(kFinished, std::memory_order_release);
        m_alive.store(false, std::memory_order_release);
        m_signal.notify_all();
    }

    std::thread m_handle;
    // Wakes the owner waiting for the start or the end of a run, and a run function sleeping
    // until a stop request. The flags below are changed under it where a waiter depends on them.
    std::mutex m_signalLock;
    std::condition_variable m_signal;
    // Written by one thread, read by another; single-word visibility suffices.
    std::atomic<int32_t> m_state{kFinished};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_alive{false};
};

}  // namespace qrn
