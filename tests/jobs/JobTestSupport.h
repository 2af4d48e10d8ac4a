#pragma once
// Helpers of the card job tests: a notifier that records what the worker posts and sends and
// lets a test wait for the job's end.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "base/Notification.h"
#include "jobs/JobNotifier.h"

namespace qrn::test {

class TestJobNotifier : public JobNotifier {
public:
    using Event = std::pair<uint32_t, int64_t>;

    // Called on the worker thread for every sent notification, before it returns.
    std::function<void(uint32_t number)> onSend;

    void PostJobEvent(uint32_t number, int64_t value) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_posted.emplace_back(number, value);
        if (number == UM_JOB_DONE || number == UM_JOB_ERROR) m_ended.notify_all();
    }
    void SendJobEvent(uint32_t number, int64_t value) override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_sent.emplace_back(number, value);
        }
        if (onSend) onSend(number);
    }
    void ShowJobMessage(int32_t textId) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_messages.push_back(textId);
    }

    // Waits until UM_JOB_DONE or UM_JOB_ERROR was posted; false when neither came within the
    // limit (a hung job, never a measure of speed).
    bool WaitForEnd(std::chrono::seconds limit = std::chrono::seconds(120)) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_ended.wait_for(hold, limit, [this] {
            for (const Event& e : m_posted)
                if (e.first == UM_JOB_DONE || e.first == UM_JOB_ERROR) return true;
            return false;
        });
    }

    std::vector<Event> Posted() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_posted;
    }
    std::vector<Event> Sent() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_sent;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_ended;
    std::vector<Event> m_posted;
    std::vector<Event> m_sent;
    std::vector<int32_t> m_messages;
};

}  // namespace qrn::test
