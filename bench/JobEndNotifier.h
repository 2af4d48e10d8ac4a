#pragma once
// What the job benchmarks hear of the worker: only the end of each job.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/Notification.h"
#include "jobs/JobNotifier.h"

namespace qrn::bench {

class JobEndNotifier : public JobNotifier {
public:
    void PostJobEvent(uint32_t number, int64_t) override {
        if (number != UM_JOB_DONE && number != UM_JOB_ERROR) return;
        std::lock_guard<std::mutex> hold(m_lock);
        m_ended = true;
        m_failed = number == UM_JOB_ERROR;
        m_changed.notify_all();
    }
    void SendJobEvent(uint32_t number, int64_t value) override { PostJobEvent(number, value); }
    void ShowJobMessage(int32_t) override {}
    // True when the job ended as done; ready for the next job then.
    bool Wait() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_ended; });
        m_ended = false;
        return !m_failed;
    }

private:
    std::mutex m_lock;  // guards everything below: the worker posts, the benchmark waits
    std::condition_variable m_changed;
    bool m_ended = false;
    bool m_failed = false;
};

}  // namespace qrn::bench
