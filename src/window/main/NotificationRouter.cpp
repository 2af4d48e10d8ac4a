/*
 * Dispatches the window's notifications to MainWindowNotifications. Route tries the engine's
 * numbers first; RouteEngine returns nullopt for a number it does not handle, and only then does
 * RouteJobsAndWindows run, whose default traces the number as unknown. Values and sources are
 * range-checked against int32_t before they are narrowed. Records are read with the pointer form
 * of std::any_cast, so a missing or wrongly typed payload is traced and dropped instead of
 * throwing. Closing the source also drains every pending UM_PLAY_NEXT from the window's queue.
 */
#include "window/main/NotificationRouter.h"

#include <limits>
#include <optional>

#include "container/sidedata/GSensorSample.h"
#include "container/sidedata/GpsValEntry.h"
#include "window/main/MainWindowTrace.h"

namespace qrn::window {

namespace {

// Signed overload: both bounds count, so 2^31 fails and -1 passes.
bool FitsInt32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// Unsigned overload: only the upper bound can fail, so 0x80000000 is out of range.
bool FitsInt32(uintptr_t value) {
    return value <= static_cast<uintptr_t>(std::numeric_limits<int32_t>::max());
}

// Only traces the number and the reason; the notification is neither kept nor retried.
void TraceDropped(const Notification& notification, const char* why) {
    MAINWINDOW_TRACE("NotificationRouter::Route() - %u dropped: %s\n",
                     static_cast<unsigned>(notification.number), why);
}

}  // namespace

NotificationRouter::NotificationRouter(MainWindowNotifications& handlers, NotifySink& queue)
    : m_handlers(handlers), m_queue(queue) {}

// False only for a dropped notification; every handled number returns true.
bool NotificationRouter::Route(const Notification& notification) {
    if (const std::optional<bool> routed = RouteEngine(notification)) return *routed;
    return RouteJobsAndWindows(notification);
}

// The engine's and the video output's notifications; nothing for the others.
std::optional<bool> NotificationRouter::RouteEngine(const Notification& n) {
    switch (n.number) {
        case UM_PLAY_END:
            m_handlers.OnPlayEnd();
            return true;
        case UM_PLAY_NEXT:
            // A recording index must fit in int32_t and also be non-negative, so -1 is dropped.
            if (!FitsInt32(n.value) || n.value < 0) {
                TraceDropped(n, "no recording index");
                return false;
            }
            m_handlers.OnPlayNext(static_cast<int32_t>(n.value));
            return true;
        case UM_GPS_FIX:
            // The pointer form of any_cast yields null for an empty payload or one of another
            // type.
            if (const auto* fix = std::any_cast<PayloadOf<UM_GPS_FIX>>(&n.payload)) {
                m_handlers.OnGpsFix(*fix);
                return true;
            }
            TraceDropped(n, "no GPS fix");
            return false;
        case UM_GSENSOR_DATA:
            if (const auto* samples = std::any_cast<PayloadOf<UM_GSENSOR_DATA>>(&n.payload)) {
                m_handlers.OnGSensorData(*samples);
                return true;
            }
            TraceDropped(n, "no G-sensor samples");
            return false;
        case UM_GSENSOR_HEADER:
            if (const auto* header = std::any_cast<PayloadOf<UM_GSENSOR_HEADER>>(&n.payload)) {
                m_handlers.OnGSensorHeader(*header);
                return true;
            }
            TraceDropped(n, "no G-sensor header");
            return false;
        case UM_GSENSOR_END:
            m_handlers.OnGSensorEnd();
            return true;
        case UM_MAP_READY:
            m_handlers.OnMapReady();
            return true;
        case UM_POSITION:
            // Position values are passed through as int64_t with no range check.
            m_handlers.OnPosition(n.value);
            return true;
        case UM_POSITION_RANGE:
            m_handlers.OnPositionRange(n.value);
            return true;
        case UM_POSITION_RESET:
            m_handlers.OnPositionReset();
            return true;
        case UM_SNAPSHOT_FAILED:
            // A snapshot failure needs both the file-name record and a text id that fits; either
            // one missing drops it.
            if (const auto* file = std::any_cast<PayloadOf<UM_SNAPSHOT_FAILED>>(&n.payload);
                file != nullptr && FitsInt32(n.value)) {
                m_handlers.OnSnapshotFailed(static_cast<int32_t>(n.value), *file);
                return true;
            }
            TraceDropped(n, "no file name or text");
            return false;
        default:
            // nullopt tells Route to try the job and window table.
            return std::nullopt;
    }
}

// The card jobs', the facade's, the child windows' and the sliders' notifications.
bool NotificationRouter::RouteJobsAndWindows(const Notification& n) {
    switch (n.number) {
        case UM_JOB_DONE:
            m_handlers.OnJobDone();
            return true;
        case UM_JOB_PROGRESS:
            m_handlers.OnJobProgress();
            return true;
        case UM_JOB_ERROR:
        case UM_JOB_MESSAGE:
        case UM_PANEL_TOGGLE:
            // The three numbers share one range check, and then exactly one handler runs, chosen
            // by number.
            if (!FitsInt32(n.value)) {
                TraceDropped(n, "value out of range");
                return false;
            }
            if (n.number == UM_JOB_ERROR) m_handlers.OnJobError(static_cast<int32_t>(n.value));
            if (n.number == UM_JOB_MESSAGE) m_handlers.OnJobMessage(static_cast<int32_t>(n.value));
            if (n.number == UM_PANEL_TOGGLE) m_handlers.OnPanelToggle(static_cast<int32_t>(n.value));
            return true;
        case UM_REPAIR_DONE:
            m_handlers.OnRepairDone();
            return true;
        case UM_GSENSOR_CLOSED:
            m_handlers.OnGSensorClosed();
            return true;
        case UM_MAP_CLOSED:
            m_handlers.OnMapClosed();
            return true;
        case UM_SOURCE_CLOSED:
            // The drain runs after the handler, so a switch queued while the handler ran is
            // removed as well.
            m_handlers.OnSourceClosed();
            // A recording switch of the closed source must never reach the next one.
            m_queue.Drain(UM_PLAY_NEXT);
            return true;
        case UM_MAP_RESHOW:
            m_handlers.OnMapReshow();
            return true;
        case UM_SLIDER_MOVING:
        case UM_SLIDER_SET:
            // Both the slider's control id, carried in `source`, and its value must fit.
            if (!FitsInt32(n.source) || !FitsInt32(n.value)) {
                TraceDropped(n, "slider or value out of range");
                return false;
            }
            if (n.number == UM_SLIDER_MOVING)
                m_handlers.OnSliderMoving(static_cast<int32_t>(n.source), static_cast<int32_t>(n.value));
            else
                m_handlers.OnSliderSet(static_cast<int32_t>(n.source), static_cast<int32_t>(n.value));
            return true;
        default:
            // Only numbers that neither table handles get here.
            TraceDropped(n, "unknown number");
            return false;
    }
}

}  // namespace qrn::window
