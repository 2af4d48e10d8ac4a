#pragma once
// Watches the kernel's block devices through a udev monitor ("block" subsystem), so that the
// user interface learns when a removable drive or a card in a reader comes or goes. The object
// only reads events: the owner polls Fd() (a socket notifier, poll(2)) and calls ReadEvents();
// what an event means for the drive list is DriveMonitorTracker's work.
#include <cstdint>
#include <string>
#include <vector>

struct udev;
struct udev_monitor;

namespace qrn::platform {

// What one udev event of the "block" subsystem says, as plain values.
struct BlockEvent {
    std::string action;   // "add", "remove", "change", ...
    std::string devType;  // "disk" or "partition"
    std::string devNode;  // /dev/sdb
    std::string sysName;  // sdb
    // DISK_MEDIA_CHANGE=1: a card reader's medium was inserted or taken out.
    bool mediaChange = false;
    // The disk's size in 512-byte sectors after the event (sysfs "size"); 0 without a medium.
    uint64_t sectors = 0;
};

class DriveMonitor {
public:
    DriveMonitor();
    ~DriveMonitor();
    DriveMonitor(const DriveMonitor&) = delete;
    DriveMonitor& operator=(const DriveMonitor&) = delete;

    // False when udev could not be reached (a container without netlink): nothing is watched.
    bool Valid() const { return m_monitor != nullptr; }
    // The descriptor that becomes readable when events wait; -1 when not valid.
    int Fd() const;
    // Every event waiting now, without blocking.
    std::vector<BlockEvent> ReadEvents();

private:
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
};

}  // namespace qrn::platform
