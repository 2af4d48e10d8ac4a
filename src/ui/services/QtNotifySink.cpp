/*
 * Collects notifications from any thread under one mutex and hands them out on the thread that
 * owns the sink, through a queued call to HandleQueued. Post and Send both go through
 * EnqueueLocked, which schedules that call only when none is pending. HandleQueued pops entries
 * one at a time and runs the handler without the lock, then releases a waiting sender once its
 * handler returns. A Send from another thread blocks on m_released until its shared flag is set by
 * HandleQueued, Drain or Close.
 */
#include "ui/services/QtNotifySink.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <utility>

namespace qrn::ui {

QtNotifySink::QtNotifySink(QObject* parent) : QObject(parent) {}

QtNotifySink::~QtNotifySink() {
    // Releases any thread still blocked in Send, so none keeps waiting on a sink that is going
    // away.
    Close();
}

void QtNotifySink::SetHandler(Handler handler) {
    m_handler = std::move(handler);
}

// Compares against the thread the QObject belongs to, which is where the queued HandleQueued call
// runs.
bool QtNotifySink::OnOwnThread() const {
    return QThread::currentThread() == thread();
}

void QtNotifySink::Post(Notification notification) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_closed) return;
    // Only an entry without a sender is replaced, because a position that someone is sending must
    // stay queued to release them. For example, [position A, X] followed by Post(position B) gives
    // [X, position B].
    if (notification.number == UM_POSITION) {
        // Only the latest position matters; the older one is not waited for by anybody.
        const auto older = std::find_if(m_queue.begin(), m_queue.end(), [](const Entry& entry) {
            return entry.notification.number == UM_POSITION && !entry.sender;
        });
        if (older != m_queue.end()) m_queue.erase(older);
    }
    EnqueueLocked({std::move(notification), nullptr});
}

void QtNotifySink::Send(Notification notification) {
    // On its own thread the handler runs at once: queuing and waiting here would never end, since
    // HandleQueued can only run on this same thread after Send returns.
    if (OnOwnThread()) {
        bool closed = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            closed = m_closed;
        }
        if (m_handler && !closed) m_handler(notification);
        return;
    }
    // The flag is shared so that whoever removes the entry can still set it after the entry itself
    // is gone.
    auto sender = std::make_shared<SendState>();
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_closed) return;
    EnqueueLocked({std::move(notification), sender});
    // wait gives up m_lock while blocked, so the GUI thread can take the entry; the predicate
    // makes spurious wake-ups harmless.
    m_released.wait(lock, [&] { return sender->released; });
}

void QtNotifySink::Drain(uint32_t number) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->notification.number != number) {
            ++it;
            continue;
        }
        // Every matching entry is removed, not only the first, and its sender is released without
        // the handler running.
        ReleaseLocked(it->sender);
        it = m_queue.erase(it);
    }
}

void QtNotifySink::Close() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_closed = true;
    for (const Entry& entry : m_queue) ReleaseLocked(entry.sender);
    m_queue.clear();
}

uint64_t QtNotifySink::Wakeups() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_wakeups;
}

std::size_t QtNotifySink::Pending() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_queue.size();
}

void QtNotifySink::EnqueueLocked(Entry entry) {
    m_queue.push_back(std::move(entry));
    // The flag stays set until HandleQueued starts, so a burst costs one queued call: three posts
    // before the GUI thread runs add 1 to m_wakeups.
    if (m_wakePending) return;
    m_wakePending = true;
    ++m_wakeups;
    QMetaObject::invokeMethod(this, &QtNotifySink::HandleQueued, Qt::QueuedConnection);
}

void QtNotifySink::ReleaseLocked(const std::shared_ptr<SendState>& sender) {
    if (!sender) return;
    sender->released = true;
    m_released.notify_all();
}

void QtNotifySink::HandleQueued() {
    {
        // What is posted from here on wakes the thread again: a handler that opens a modal box
        // runs a nested event loop, which handles it then.
        std::lock_guard<std::mutex> lock(m_lock);
        m_wakePending = false;
    }
    for (;;) {
        Entry entry;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Checked on each pass, so a Close made from a handler or from another thread stops
            // the batch midway.
            if (m_queue.empty() || m_closed) return;
            entry = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // The handler may post, send or drain: the lock is not held while it runs.
        if (m_handler) m_handler(entry.notification);
        // The release comes only after the handler returns, so the sender resumes once its
        // notification has been fully handled.
        if (entry.sender) {
            std::lock_guard<std::mutex> lock(m_lock);
            ReleaseLocked(entry.sender);
        }
    }
}

}  // namespace qrn::ui
