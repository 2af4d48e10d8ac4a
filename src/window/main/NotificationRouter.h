#pragma once
// Hands each notification of the main window's queue to the handler registered for its number;
// a number without a handler is traced and dropped. Window thread only.
#include <cstdint>
#include <functional>
#include <map>

#include "base/Notification.h"

namespace qrn::window {

class NotificationRouter {
public:
    using Handler = std::function<void(const Notification&)>;

    // Replaces the handler of `number`; an empty handler removes it.
    void Route(uint32_t number, Handler handler);
    // Whether a handler took the notification.
    bool Dispatch(const Notification& notification) const;

private:
    std::map<uint32_t, Handler> m_handlers;
};

}  // namespace qrn::window
