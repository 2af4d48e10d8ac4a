/*
 * Keeps one mutex-guarded deque shared by every thread that posts or sends. Post and a
 * cross-thread Send append entries; Pump pops them one at a time and calls the handler outside the
 * lock, and a condition variable wakes senders waiting on their ticket. A send from the thread
 * that built the sink skips the queue and calls the handler at once. Drain removes queued entries
 * by number, which also releases a sender whose entry it removed. Four vectors record the numbers
 * posted, sent, drained and handled.
 */
#include "FakeNotifySink.h"

#include <algorithm>
#include <utility>

namespace qrn::window::test {

// The thread that constructs the sink counts as the window's thread, so the sink must be built on
// the thread that pumps.
FakeNotifySink::FakeNotifySink() : m_windowThread(std::this_thread::get_id()) {}

void FakeNotifySink::Post(Notification notification) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posted.push_back(notification.number);
        // Posts carry ticket 0, so no one waits on them.
        m_queue.push_back(Entry{std::move(notification), 0});
    }
    m_changed.notify_all();
}

void FakeNotifySink::Send(Notification notification) {
    // The handler is copied under the lock and called after releasing it, so it may post or send
    // again without deadlocking on the mutex.
    if (std::this_thread::get_id() == m_windowThread) {
        Handler handler;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_sent.push_back(notification.number);
            m_handled.push_back(notification.number);
            handler = m_handler;
        }
        if (handler) handler(notification);
        return;
    }
    std::unique_lock<std::mutex> guard(m_lock);
    // Tickets start at 1, which keeps 0 meaning that no sender waits.
    const uint64_t ticket = m_nextTicket++;
    m_sent.push_back(notification.number);
    m_queue.push_back(Entry{std::move(notification), ticket});
    m_changed.notify_all();
    // Wakes once the entry is neither queued nor being handled, that is after Pump has finished it
    // or Drain has removed it.
    m_changed.wait(guard, [this, ticket] {
        return m_handling != ticket && std::none_of(m_queue.begin(), m_queue.end(),
                                                    [ticket](const Entry& e) { return e.ticket == ticket; });
    });
}

void FakeNotifySink::Drain(uint32_t number) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_drained.push_back(number);
        m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                     [number](const Entry& e) { return e.notification.number == number; }),
                      m_queue.end());
    }
    m_changed.notify_all();
}

void FakeNotifySink::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_handler = std::move(handler);
}

std::size_t FakeNotifySink::Pump() {
    std::size_t handled = 0;
    for (;;) {
        Entry entry;
        Handler handler;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_queue.empty()) break;
            entry = std::move(m_queue.front());
            m_queue.pop_front();
            // Marks the ticket as being handled, so its sender keeps waiting while the handler
            // runs even though the entry has left the queue.
            m_handling = entry.ticket;
            m_handled.push_back(entry.notification.number);
            handler = m_handler;
        }
        if (handler) handler(entry.notification);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_handling = 0;
        }
        // Wakes a sender waiting on this entry, and the lock is released before the handler runs,
        // so handlers may queue more entries that this same loop then handles.
        m_changed.notify_all();  // a sender may wait for this one
        ++handled;
    }
    return handled;
}

std::size_t FakeNotifySink::Pending() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size();
}

std::vector<uint32_t> FakeNotifySink::PendingNumbers() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint32_t> numbers;
    numbers.reserve(m_queue.size());
    for (const Entry& entry : m_queue) numbers.push_back(entry.notification.number);
    return numbers;
}

std::vector<uint32_t> FakeNotifySink::Posted() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_posted;
}

std::vector<uint32_t> FakeNotifySink::Sent() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sent;
}

std::vector<uint32_t> FakeNotifySink::Drained() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_drained;
}

std::vector<uint32_t> FakeNotifySink::Handled() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handled;
}

}  // namespace qrn::window::test
