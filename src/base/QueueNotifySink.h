#pragma once
// A NotifySink that keeps notifications in a queue for a consumer thread to take: the receiver
// of tests and of qrn. Send waits until the consumer has taken (or drained) its notification,
// so the consumer itself never sends to it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "base/NotifySink.h"

namespace qrn {

class QueueNotifySink : public NotifySink {
public:
    void Post(Notification notification) override;
    void Send(Notification notification) override;
    void Drain(uint32_t number) override;

    // Takes the oldest notification, waiting at most `timeout` for one.
    std::optional<Notification> Take(std::chrono::milliseconds timeout);
    // Takes the oldest notification with this number, waiting at most `timeout` for it; the
    // others stay queued in their order.
    std::optional<Notification> TakeNumber(uint32_t number, std::chrono::milliseconds timeout);
    std::size_t Pending() const;

private:
    struct Entry {
        Notification notification;
        uint64_t ticket = 0;  // non-zero for a sent notification whose sender waits
    };
    std::optional<Notification> TakeWhere(const std::function<bool(const Entry&)>& wanted,
                                          std::chrono::milliseconds timeout);

    mutable std::mutex m_lock;  // guards everything below
    std::condition_variable m_changed;
    std::deque<Entry> m_queue;
    uint64_t m_nextTicket = 1;
};

}  // namespace qrn
