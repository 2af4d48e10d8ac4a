#pragma once
// Thread base that a class may inherit several times with different tags T, one worker
// thread per base. Each base's run function is `Run(GinThreadTag<T>)`, so an owner overrides
// the run function of each of its bases separately; calls to Start / StopAndWait are
// qualified with the base (GinThread<int>::Start()).

#include <atomic>
#include <chrono>
#include <cstdint>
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
    // flag set, and the destructor waits for the run function to return.
    virtual ~GinThread() {
        if (m_alive.load(std::memory_order_relaxed)) {
            BASE_TRACE("Panic: ~GinThread() alive \n");
            m_stop.store(true, std::memory_order_relaxed);
        }
        if (m_handle.joinable()) m_handle.join();
    }

    // Returns once the run function has begun (true), or false when the thread could not be created.
    bool Start() {
        if (m_alive.load(std::memory_order_relaxed)) return true;
        if (!StartNoWait()) return false;
        while (m_state.load(std::memory_order_acquire) == kStarting)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }

    bool StartNoWait() {
        if (m_alive.load(std::memory_order_relaxed)) return true;
        m_state.store(kStarting, std::memory_order_relaxed);
        if (m_handle.joinable()) m_handle.join();  // the previous run has returned (alive is 0)
        try {
            m_handle = std::thread([this] { ThreadFunc(); });
        } catch (...) {
            return false;
        }
        return true;
    }

    // Cooperative stop: sets the stop request and waits until the run function has returned.
    void StopAndWait() {
        if (!m_alive.load(std::memory_order_relaxed)) return;
        m_stop.store(true, std::memory_order_relaxed);
        while (m_alive.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    bool IsAlive() const { return m_alive.load(std::memory_order_relaxed); }
    bool StopRequested() const { return m_stop.load(std::memory_order_relaxed); }
    int32_t ThreadState() const { return m_state.load(std::memory_order_relaxed); }

protected:
    virtual void Run(GinThreadTag<T>) = 0;

private:
    void ThreadFunc() {
        m_stop.store(false, std::memory_order_relaxed);
        m_alive.store(true, std::memory_order_relaxed);
        m_state.store(kRunning, std::memory_order_release);
        Run(GinThreadTag<T>{});
        m_state.store(kFinished, std::memory_order_relaxed);
        m_alive.store(false, std::memory_order_release);
    }

    std::thread m_handle;
    // Written by the worker, polled by the owner's thread; single-word visibility suffices.
    std::atomic<int32_t> m_state{kFinished};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_alive{false};
};

}  // namespace qrn
