/*
 * Runs the owner's Run on a std::thread and learns of its end through a Completion shared with
 * that thread, which sets done under the lock and notifies. The running flag is only a request
 * that Run polls; Stop clears it, waits on the Completion, then joins, or on timeout detaches and
 * drops its own reference while the detached thread keeps its copy.
 */
#include "base/CMyThread.h"

#include <chrono>

#include "base/NowNs.h"
#include "base/Trace.h"

namespace qrn {

// Clears the flag and joins without limit.
CMyThread::~CMyThread() {
    if (m_handle.joinable()) {
        m_running.store(0, std::memory_order_relaxed);
        m_handle.join();
    }
}

bool CMyThread::Start() {
    // A second Start first stops the previous thread, waiting forever.
    if (m_handle.joinable()) Stop(-1);
    m_running.store(1, std::memory_order_relaxed);
    auto completion = std::make_shared<Completion>();
    try {
        m_handle = std::thread([this, completion] {
            Run();
            std::lock_guard<std::mutex> guard(completion->lock);
            completion->done = true;
            completion->ended.notify_all();
        });
    } catch (...) {
        // If thread creation throws, no Completion is stored and Start reports failure.
        return false;
    }
    m_completion = std::move(completion);
    return true;
}

void CMyThread::Stop(int timeoutMs) {
    m_running.store(0, std::memory_order_relaxed);
    if (!m_handle.joinable()) return;
    bool ended = true;
    {
        std::unique_lock<std::mutex> guard(m_completion->lock);
        if (timeoutMs < 0) {
            m_completion->ended.wait(guard, [this] { return m_completion->done; });
        } else {
            ended = m_completion->ended.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                                 [this] { return m_completion->done; });
        }
    }
    if (ended) {
        m_handle.join();
    } else {
        BASE_TRACE("<ASSERT>: someone thread death waiting...\n");
        m_handle.detach();
    }
    m_completion.reset();
}

bool CMyThread::WaitForRunEnd(int timeoutMs) {
    if (!m_handle.joinable()) return true;
    std::unique_lock<std::mutex> guard(m_completion->lock);
    return m_completion->ended.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                        [this] { return m_completion->done; });
}

void CMyThread::WaitWhileRunning(int limitMs) {
    const int64_t start = NowMs();
    while (Running() && NowMs() - start < limitMs) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace qrn
