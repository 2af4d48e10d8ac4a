/*
 * Turns batches of block events into a DriveMonitorUpdate. Classify reduces each event to
 * appeared, gone or nothing, and Apply looks the event's node up among the listed devices. The
 * scan and list functions are injected, so the default constructor binds them to the process's
 * DriveList while other callers can supply their own.
 */
#include "platform/DriveMonitorTracker.h"

#include <algorithm>

#include "platform/PlatformTrace.h"

namespace qrn::platform {

namespace {

const DriveInfo* FindDevice(const std::vector<DriveInfo>& drives, const std::string& node) {
    // Only device entries are matched, by node path, so an image never answers a block event.
    const auto found = std::find_if(drives.begin(), drives.end(), [&node](const DriveInfo& drive) {
        return drive.kind == DriveKind::Device && drive.path == node;
    });
    return found == drives.end() ? nullptr : &*found;
}

}  // namespace

DriveMonitorTracker::DriveMonitorTracker()
    : DriveMonitorTracker([] { DriveList::Instance().Scan(); },
                          [] { return DriveList::Instance().Drives(); }) {}

DriveMonitorTracker::DriveMonitorTracker(ScanDrives scan, ListDrives drives)
    : m_scan(std::move(scan)), m_drives(std::move(drives)) {}

DriveChange DriveMonitorTracker::Classify(const BlockEvent& event) {
    // A card carries partitions, but the drive list holds whole disks: their events suffice.
    if (event.devType != "disk" || event.devNode.empty()) return DriveChange::kNone;
    if (event.action == "add") return DriveChange::kAppeared;
    if (event.action == "remove") return DriveChange::kGone;
    // A card reader stays; inserting or pulling its card is a media change of the same disk.
    if (event.action == "change" && event.mediaChange)
        return event.sectors > 0 ? DriveChange::kAppeared : DriveChange::kGone;
    return DriveChange::kNone;
}

DriveMonitorUpdate DriveMonitorTracker::Apply(const std::vector<BlockEvent>& events) {
    DriveMonitorUpdate update;
    // The snapshot is taken before any scan. With the process's list, which only grows, a disk
    // that is gone is still found in it.
    std::vector<DriveInfo> drives = m_drives();
    bool scanned = false;
    for (const BlockEvent& event : events) {
        const DriveChange change = Classify(event);
        if (change == DriveChange::kNone) continue;
        // The first appearing disk triggers the batch's one scan, so a disk new to the list can
        // then be found by its node.
        if (change == DriveChange::kAppeared && !scanned) {
            m_scan();
            drives = m_drives();
            scanned = true;
        }
        const DriveInfo* drive = FindDevice(drives, event.devNode);
        // Loop devices, fixed disks and anything else never listed are ignored here.
        if (drive == nullptr) continue;
        PLATFORM_TRACE("DriveMonitor - %s %s (drive %d)\n", event.action.c_str(), event.devNode.c_str(),
                       drive->number);
        update.listChanged = true;
        if (change == DriveChange::kAppeared &&
            std::find(update.appeared.begin(), update.appeared.end(), drive->number) == update.appeared.end())
            update.appeared.push_back(drive->number);
        // A later gone event cancels an earlier appearance of the same drive within the batch: add
        // then remove of sdb leaves appeared empty but listChanged true.
        if (change == DriveChange::kGone) std::erase(update.appeared, drive->number);
    }
    return update;
}

}  // namespace qrn::platform
