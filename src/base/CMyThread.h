#pragma once
// Older thread wrapper of the card jobs: the owner's Run loops while Running() is true.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace qrn {

class CMyThread {
public:
    CMyThread() = default;
    CMyThread(const CMyThread&) = delete;
    CMyThread& operator=(const CMyThread&) = delete;
    // Stops the thread (waiting without limit) so that it never runs on a destroyed owner.
    virtual ~CMyThread();

    // running := 1 and create the thread; false when it could not be created.
    virtual bool Start();
    // running := 0 and wait for the thread for at most timeoutMs (-1: forever). On timeout the
    // trace "<ASSERT>: someone thread death waiting...\n" is written and the thread is let go.
    virtual void Stop(int timeoutMs);
    // Waits at most timeoutMs for the run to end without asking it to; true when it has ended
    // (or there is no thread). The thread is kept either way.
    bool WaitForRunEnd(int timeoutMs);
    // Polls every 10 ms until running is 0 or limitMs has passed.
    virtual void WaitWhileRunning(int limitMs);

    bool Running() const { return m_running.load(std::memory_order_relaxed) != 0; }
    bool HasThread() const { return m_handle.joinable(); }

    // running := 0 without waiting.
    void RequestStop() { SetRunning(false); }

protected:
    virtual void Run() = 0;
    void SetRunning(bool running) { m_running.store(running ? 1 : 0, std::memory_order_relaxed); }

private:
    // Completion of one run, shared with the worker so that a thread let go after a timed-out
    // Stop still has a valid place to report to.
    struct Completion {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;  // guarded by lock
    };

    std::thread m_handle;
    std::shared_ptr<Completion> m_completion;
    std::atomic<int32_t> m_running{0};
};

}  // namespace qrn
