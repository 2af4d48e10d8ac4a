#pragma once
// The main window's table from notification number to handler. It reads each notification's
// value or record and hands it to the matching operation of MainWindowNotifications; a number it
// does not know, a record of the wrong type or a value out of range is traced and dropped.
// After the source was closed, every pending recording switch of the old source is thrown away
// unhandled. Window thread only.
#include <optional>

#include "base/Notification.h"
#include "base/NotifySink.h"
#include "window/main/MainWindowNotifications.h"

namespace qrn::window {

class NotificationRouter {
public:
    // `queue`: the main window's own notification queue.
    NotificationRouter(MainWindowNotifications& handlers, NotifySink& queue);

    // Whether the notification reached its handler.
    bool Route(const Notification& notification);

private:
    std::optional<bool> RouteEngine(const Notification& notification);
    bool RouteJobsAndWindows(const Notification& notification);

    MainWindowNotifications& m_handlers;
    NotifySink& m_queue;
};

}  // namespace qrn::window
