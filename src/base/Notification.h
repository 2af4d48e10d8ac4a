#pragma once
// The numbered notifications that the engine, the video output, the card jobs, the facade and
// the child windows send to the main window, and what travels with one.
#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qrn {

enum NotificationNumber : uint32_t {
    UM_PLAY_END = 8024,      // the playlist has been played to its end
    UM_JOB_DONE = 8025,      // a card job ended
    UM_JOB_PROGRESS = 8026,  // one unit of a card job's work done
    UM_PLAY_NEXT = 8027,     // value: index of the recording now playing
    UM_GPS_FIX = 8031,       // payload: the GpsValEntry of the frame on screen
    UM_JOB_ERROR = 8032,     // value: error code
    UM_REPAIR_DONE = 8033,
    UM_MAP_READY = 8034,
    UM_GSENSOR_DATA = 8035,    // payload: the opened recording's scaled G-sensor samples
    UM_GSENSOR_HEADER = 8036,  // payload: their header (byte count of the samples, gains)
    UM_POSITION = 8037,        // value: frame position
    UM_POSITION_RANGE = 8038,  // value: frame count
    UM_POSITION_RESET = 8039,
    UM_GSENSOR_CLOSED = 8040,
    UM_MAP_CLOSED = 8041,
    UM_PANEL_TOGGLE = 8042,  // value: 165 for the map, 183 for the G-sensor panel
    UM_SOURCE_CLOSED = 8043,
    UM_MAP_RESHOW = 8044,
    UM_JOB_MESSAGE = 8045,  // value: id of the string-table text a card job has for the user
    // The G-sensor data announced by 8036 and 8035 ends: its recording was closed. The graph
    // clears. Only a recording that had G-sensor data ends it.
    UM_GSENSOR_END = 8046,
    // A snapshot could not be saved. Value: id of the string-table text for the user, whose %s
    // is the file name; payload: that file name.
    UM_SNAPSHOT_FAILED = 8047,
    UM_SLIDER_MOVING = 10449,  // value: control id; second value: new position
    UM_SLIDER_SET = 10450,
};

// The records that travel with notifications are defined by the layers that make them (the
// container's side-data records, container/sidedata/GpsValEntry.h and GSensorSample.h); they are
// only named here, for the table below, and a receiver includes their headers to read them.
struct GpsValEntry;
struct GSensorHeader;
struct GSensorSample;

// What travels with each notification as its payload: `Type` is void for the notifications
// that carry only a value. A sender posts exactly this type; a receiver reads it with
// Notification::PayloadAs<PayloadOf<number>>().
template <uint32_t Number>
struct NotificationPayload {
    using Type = void;
};
template <>
struct NotificationPayload<UM_GPS_FIX> {
    using Type = GpsValEntry;
};
template <>
struct NotificationPayload<UM_GSENSOR_DATA> {
    using Type = std::vector<GSensorSample>;
};
template <>
struct NotificationPayload<UM_GSENSOR_HEADER> {
    using Type = GSensorHeader;
};
template <>
struct NotificationPayload<UM_SNAPSHOT_FAILED> {
    using Type = std::string;
};
template <uint32_t Number>
using PayloadOf = typename NotificationPayload<Number>::Type;

struct Notification {
    uint32_t number = 0;
    // The first parameter: the sender (the facade) for engine and job notifications, a control
    // id for the sliders. Receivers do not dereference it.
    uintptr_t source = 0;
    // The second parameter when it is a value.
    int64_t value = 0;
    // A record that travels with the notification. The receiver owns it; nothing is freed by hand.
    std::any payload;

    // A copy of the payload when it is a T; empty when there is none or it is of another type.
    template <typename T>
    std::optional<T> PayloadAs() const {
        if (const T* record = std::any_cast<T>(&payload)) return *record;
        return std::nullopt;
    }
};

}  // namespace qrn
