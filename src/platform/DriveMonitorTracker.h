#pragma once
// What the block-device events of DriveMonitor mean for the drive list: a disk (never a
// partition) that was added or got a medium appears, one that was removed or lost its medium
// goes. An appearing disk makes the drive list look again (new removable disks are appended);
// only drives on the list count, so a loop device or a fixed disk changes nothing.
#include <functional>
#include <vector>

#include "platform/DriveList.h"
#include "platform/DriveMonitor.h"

namespace qrn::platform {

enum class DriveChange { kNone, kAppeared, kGone };

struct DriveMonitorUpdate {
    // A drive of the list came, went, or its medium did: lists shown to the user are stale.
    bool listChanged = false;
    // The numbers of the listed drives that appeared (a medium may be in them now), in event order.
    std::vector<int> appeared;
};

class DriveMonitorTracker {
public:
    using ScanDrives = std::function<void()>;
    using ListDrives = std::function<std::vector<DriveInfo>()>;

    // Works on the process's drive list.
    DriveMonitorTracker();
    DriveMonitorTracker(ScanDrives scan, ListDrives drives);

    static DriveChange Classify(const BlockEvent& event);
    // Takes one batch of events; the drive list is scanned at most once a batch.
    DriveMonitorUpdate Apply(const std::vector<BlockEvent>& events);

private:
    ScanDrives m_scan;
    ListDrives m_drives;
};

}  // namespace qrn::platform
