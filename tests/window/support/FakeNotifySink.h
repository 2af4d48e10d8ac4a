#pragma once
// The main window's notification queue in the window logic's tests. Notifications wait in the
// queue until the test pumps them into the logic's handler, on the test's thread (the window's
// thread). A send from the window's thread is handled at once; a send from another thread waits
// until it has been pumped or drained. Every post, send and drain is recorded.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/NotifySink.h"

namespace qrn::window::test {

class FakeNotifySink : public NotifySink {
public:
    using Handler = std::function<void(const Notification&)>;

    FakeNotifySink();

    void Post(Notification notification) override;
    void Send(Notification notification) override;
    void Drain(uint32_t number) override;

    // Where pumped notifications go; without a handler they are taken and dropped.
    void SetHandler(Handler handler);
    // Hands every queued notification to the handler in queue order, including those the
    // handler queues meanwhile; returns how many were handled.
    std::size_t Pump();
    std::size_t Pending() const;
    // The numbers still queued, in order.
    std::vector<uint32_t> PendingNumbers() const;

    std::vector<uint32_t> Posted() const;
    std::vector<uint32_t> Sent() const;
    std::vector<uint32_t> Drained() const;
    std::vector<uint32_t> Handled() const;

private:
    struct Entry {
        Notification notification;
        uint64_t ticket = 0;  // non-zero for a send whose sender waits
    };

    const std::thread::id m_windowThread;
    mutable std::mutex m_lock;  // guards everything below
    std::condition_variable m_changed;
    std::deque<Entry> m_queue;
    uint64_t m_nextTicket = 1;
    uint64_t m_handling = 0;  // ticket of the send being handled
    Handler m_handler;
    std::vector<uint32_t> m_posted;
    std::vector<uint32_t> m_sent;
    std::vector<uint32_t> m_drained;
    std::vector<uint32_t> m_handled;
};

}  // namespace qrn::window::test
