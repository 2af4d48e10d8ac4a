#pragma once
// The notifications of one card job for the fuzz targets that run jobs: waits for the job's
// end and keeps how it ended and what it showed.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/Notification.h"
#include "jobs/JobNotifier.h"

namespace qrn::fuzz {

class FuzzJobNotifier : public JobNotifier {
public:
    void PostJobEvent(uint32_t number, int64_t) override {
        std::lock_guard<std::mutex> hold(m_lock);
        if (number == UM_JOB_DONE) ++m_done;
        if (number == UM_JOB_ERROR) ++m_failed;
        if (number == UM_JOB_DONE || number == UM_JOB_ERROR) m_ended.notify_all();
    }
    void SendJobEvent(uint32_t, int64_t) override {}
    void ShowJobMessage(int32_t textId) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_messages.push_back(textId);
    }

    // Forgets the last job.
    void Clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_done = m_failed = 0;
        m_messages.clear();
    }
    // Waits for the job's end; a job that never ends hangs the target, which libFuzzer reports.
    void WaitForEnd() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_ended.wait(hold, [this] { return m_done + m_failed > 0; });
    }
    int Done() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_done;
    }
    int Failed() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_failed;
    }
    std::vector<int32_t> Messages() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_messages;
    }

private:
    mutable std::mutex m_lock;  // the job thread tells, the target's thread reads
    std::condition_variable m_ended;
    int m_done = 0;
    int m_failed = 0;
    std::vector<int32_t> m_messages;
};

}  // namespace qrn::fuzz
