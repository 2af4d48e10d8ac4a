#pragma once
// What the map route takes from one recording: its GPS values in stream order and its frame
// count, with which the route makes frame numbers continuous over a group.
#include <cstdint>
#include <vector>

#include "container/sidedata/GpsValEntry.h"

namespace qrn {

struct RecordingRoute {
    // One value per GPS record: the frame it belongs to, valid (0 for a lost fix and for
    // coordinates no place on earth has), latitude, longitude, speed, direction.
    std::vector<GpsValEntry> points;
    uint32_t frames = 0;
};

}  // namespace qrn
