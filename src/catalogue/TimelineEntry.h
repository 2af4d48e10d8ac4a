#pragma once
// One recording on the main window's timeline, in catalogue order: when it ran by the
// recorder's clock, where it sits on its group's continuous time line, and what the grid, the
// group list, the card jobs and the map route need to know of it.
#include <cstdint>

#include "storage/CardLayout.h"

namespace qrn {

struct TimelineEntry {
    int64_t start = 0;             // seconds since 1970 of the start time read as local standard time
    int64_t end = 0;               // start + frames / fps (whole seconds); 0 when it has no frames
    int64_t shownStart = 0;        // start on the group's continuous time line
    int64_t shownEnd = 0;          // shownStart + frames / fps
    double fraction = 0;           // fractional part of frames / fps; 0 when it has no frames
    int32_t groupStartMarker = 0;  // its own index when it opens a group other than the first, else 0
    int32_t group = 0;             // 0-based group = row of the group list
    uint8_t lockFlags = 0;         // the card's lock byte
    uint8_t extraByte = 0;         // catalogue byte 12 (a card recording's table slot)
    double duration = 0;           // end - start in seconds
    uint8_t damaged = 0;           // 1 when the recording has no frames
    uint8_t resolution = 0;        // resolution code
    uint16_t sizeMiB = 0;
    uint8_t groupKey = 0;
    uint32_t frames = 0;

    bool Locked() const { return (lockFlags & kLockFlagMask) != 0; }
    bool Damaged() const { return damaged != 0; }
};

}  // namespace qrn
