/*
 * Keeps notifications in a deque guarded by one mutex, with one condition variable woken on every
 * change. Post queues an entry with ticket 0. Send queues one with a fresh non-zero ticket and
 * blocks until no entry carries it, so a consumer's Take or a Drain is what releases the sender.
 * TakeWhere serves both Take and TakeNumber, and it notifies after each removal so that a waiting
 * sender sees its entry gone.
 */
#include "base/QueueNotifySink.h"

#include <algorithm>
#include <utility>

namespace qrn {

void QueueNotifySink::Post(Notification notification) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back(Entry{std::move(notification), 0});
    }
    m_changed.notify_all();
}

void QueueNotifySink::Send(Notification notification) {
    std::unique_lock<std::mutex> guard(m_lock);
    // Tickets start at 1, which leaves 0 to mark posted entries that no sender waits for.
    const uint64_t ticket = m_nextTicket++;
    m_queue.push_back(Entry{std::move(notification), ticket});
    m_changed.notify_all();
    // Handled once it has left the queue, taken or thrown away.
    m_changed.wait(guard, [this, ticket] {
        return std::none_of(m_queue.begin(), m_queue.end(),
                            [ticket](const Entry& e) { return e.ticket == ticket; });
    });
}

void QueueNotifySink::Drain(uint32_t number) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                     [number](const Entry& e) { return e.notification.number == number; }),
                      m_queue.end());
    }
    // Wakes any sender whose entry was just erased, as well as waiting takers.
    m_changed.notify_all();
}

std::optional<Notification> QueueNotifySink::TakeWhere(const std::function<bool(const Entry&)>& wanted,
                                                       std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    std::deque<Entry>::iterator found;
    // The predicate runs under the lock on each wake-up, so `found` stays valid only while the
    // lock is held; it is used before unlocking.
    const bool present = m_changed.wait_for(guard, timeout, [&] {
        found = std::find_if(m_queue.begin(), m_queue.end(), wanted);
        return found != m_queue.end();
    });
    if (!present) return std::nullopt;
    Notification taken = std::move(found->notification);
    m_queue.erase(found);
    guard.unlock();
    m_changed.notify_all();  // a sender may be waiting for this one
    return taken;
}

std::optional<Notification> QueueNotifySink::Take(std::chrono::milliseconds timeout) {
    return TakeWhere([](const Entry&) { return true; }, timeout);
}

std::optional<Notification> QueueNotifySink::TakeNumber(uint32_t number, std::chrono::milliseconds timeout) {
    return TakeWhere([number](const Entry& e) { return e.notification.number == number; }, timeout);
}

std::size_t QueueNotifySink::Pending() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size();
}

}  // namespace qrn
