#pragma once
// Where the core's threads send notifications: the main window's queue in the desktop
// application, a queue the tests and qrn read.
#include <cstdint>

#include "base/Notification.h"

namespace qrn {

class NotifySink {
public:
    virtual ~NotifySink() = default;
    // Queues a notification from any thread and returns at once.
    virtual void Post(Notification notification) = 0;
    // Delivers a notification and returns once the receiver has handled it (at once when called
    // on the receiver's own thread).
    virtual void Send(Notification notification) = 0;
    // Throws away every queued notification with this number.
    virtual void Drain(uint32_t number) = 0;
};

}  // namespace qrn
