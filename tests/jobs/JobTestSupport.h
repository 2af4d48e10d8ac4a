#pragma once
// What the card job tests share: a notifier that records what the worker posts and lets a
// test wait for the end of a job, and the drive number of a card image.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/Notification.h"
#include "jobs/JobNotifier.h"
#include "platform/DriveList.h"

namespace qrn::test {

class TestJobNotifier : public JobNotifier {
public:
    // Runs on the worker thread for every posted or sent notification, before it is recorded
    // (a test may stop, damage or pause the job there).
    std::function<void(uint32_t number)> onEvent;

    void PostJobEvent(uint32_t number, int64_t value) override { Record(number, value); }
    void SendJobEvent(uint32_t number, int64_t value) override { Record(number, value); }
    void ShowJobMessage(int32_t textId) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_messages.push_back(textId);
    }

    // Waits until the job posted UM_JOB_DONE or UM_JOB_ERROR; false after the timeout.
    bool WaitForEnd(std::chrono::seconds timeout = std::chrono::seconds(300)) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, timeout, [this] { return m_ended; });
    }

    std::vector<std::pair<uint32_t, int64_t>> Events() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events;
    }
    std::vector<uint32_t> Numbers() const {
        std::vector<uint32_t> numbers;
        for (const auto& event : Events()) numbers.push_back(event.first);
        return numbers;
    }
    std::size_t Count(uint32_t number) const {
        const std::vector<uint32_t> numbers = Numbers();
        return static_cast<std::size_t>(std::count(numbers.begin(), numbers.end(), number));
    }
    std::vector<int32_t> Messages() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_messages;
    }

private:
    void Record(uint32_t number, int64_t value) {
        if (onEvent) onEvent(number);
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.emplace_back(number, value);
        if (number == UM_JOB_DONE || number == UM_JOB_ERROR) {
            m_ended = true;
            m_changed.notify_all();
        }
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<uint32_t, int64_t>> m_events;
    std::vector<int32_t> m_messages;
    bool m_ended = false;
};

// The drive-list number of a card image that MakeCard registered; -1 (and a test failure)
// when it is not listed.
inline int DriveNumberOf(const std::string& image) {
    const auto drive = platform::DriveList::Instance().FindByPath(image);
    if (!drive) {
        ADD_FAILURE() << image << " is not on the drive list";
        return -1;
    }
    return drive->number;
}

}  // namespace qrn::test
