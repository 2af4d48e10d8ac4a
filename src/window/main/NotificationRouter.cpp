#include "window/main/NotificationRouter.h"

#include "window/WindowTrace.h"

namespace qrn::window {

void NotificationRouter::Route(uint32_t number, Handler handler) {
    if (handler)
        m_handlers[number] = std::move(handler);
    else
        m_handlers.erase(number);
}

bool NotificationRouter::Dispatch(const Notification& notification) const {
    const auto found = m_handlers.find(notification.number);
    if (found == m_handlers.end()) {
        WINDOW_TRACE("CYQPLAYDlg: notification %u has no receiver\n", notification.number);
        return false;
    }
    found->second(notification);
    return true;
}

}  // namespace qrn::window
