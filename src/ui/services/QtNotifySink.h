#pragma once
// The main window's notification queue on Qt: the core's threads post and send here, and the
// GUI thread hands each notification to the window's handler.
//
// - Posting wakes the GUI thread once per batch: a queued call is made only when none is
//   pending, and it handles everything queued, in order, until the queue is empty.
// - A pending position notification is replaced by a newer one (the slider shows only the
//   latest), which goes to the end of the queue.
// - Send from another thread waits until the GUI thread has handled the notification, or until
//   Drain throws it away, or the sink closes: a job blocked in a send never holds up whoever
//   stops it. Send on the GUI thread calls the handler at once.
// - After Close nothing is handled any more; waiting senders are released.
#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "base/NotifySink.h"

namespace qrn::ui {

class QtNotifySink : public QObject, public NotifySink {
    Q_OBJECT

public:
    using Handler = std::function<void(const Notification&)>;

    // Lives on the thread that creates it: that thread's event loop handles the notifications.
    explicit QtNotifySink(QObject* parent = nullptr);
    ~QtNotifySink() override;

    // Called on the sink's thread for every notification; set before anything is posted.
    void SetHandler(Handler handler);

    void Post(Notification notification) override;
    void Send(Notification notification) override;
    void Drain(uint32_t number) override;

    // Stops handling: queued notifications are dropped and waiting senders released.
    void Close();

    // How many times the GUI thread was woken: one for each batch.
    uint64_t Wakeups() const;
    std::size_t Pending() const;

private:
    struct SendState {
        bool released = false;
    };
    struct Entry {
        Notification notification;
        std::shared_ptr<SendState> sender;  // set while a sender waits for this one
    };

    bool OnOwnThread() const;
    // Queues and wakes the GUI thread when no wake-up is pending. Caller holds m_lock.
    void EnqueueLocked(Entry entry);
    void ReleaseLocked(const std::shared_ptr<SendState>& sender);
    // Handles the queue until it is empty (runs on the GUI thread).
    void HandleQueued();

    Handler m_handler;  // used on the sink's thread only

    mutable std::mutex m_lock;  // guards everything below
    std::condition_variable m_released;
    std::deque<Entry> m_queue;
    bool m_wakePending = false;
    bool m_closed = false;
    uint64_t m_wakeups = 0;
};

}  // namespace qrn::ui
