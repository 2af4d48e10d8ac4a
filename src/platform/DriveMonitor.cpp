/*
 * Owns a udev context and a netlink monitor filtered to the block subsystem, and turns each
 * waiting udev event into a BlockEvent of plain strings and numbers. Construction can fail part
 * way, which leaves m_monitor null. In that case Fd gives -1 and ReadEvents returns an empty
 * batch.
 */
#include "platform/DriveMonitor.h"

#include <libudev.h>

#include <cstdlib>
#include <cstring>

#include "platform/PlatformTrace.h"

namespace qrn::platform {

namespace {

// udev getters return null for an absent value; this turns that into an empty string in
// BlockEvent.
std::string TextOrEmpty(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

}  // namespace

DriveMonitor::DriveMonitor() {
    m_udev = udev_new();
    if (m_udev == nullptr) {
        PLATFORM_TRACE("DriveMonitor - udev_new failed\n");
        return;
    }
    // The "udev" source delivers events after udev has processed them, so device nodes and
    // properties such as DISK_MEDIA_CHANGE are already set.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor == nullptr) {
        PLATFORM_TRACE("DriveMonitor - no udev monitor\n");
        return;
    }
    if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        PLATFORM_TRACE("DriveMonitor - the monitor cannot receive\n");
        // The context in m_udev stays, and the destructor releases it.
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
}

DriveMonitor::~DriveMonitor() {
    if (m_monitor != nullptr) udev_monitor_unref(m_monitor);
    if (m_udev != nullptr) udev_unref(m_udev);
}

int DriveMonitor::Fd() const {
    return m_monitor == nullptr ? -1 : udev_monitor_get_fd(m_monitor);
}

std::vector<BlockEvent> DriveMonitor::ReadEvents() {
    std::vector<BlockEvent> events;
    if (m_monitor == nullptr) return events;
    // The monitor's socket does not block: receive_device returns null once it is drained.
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        BlockEvent event;
        event.action = TextOrEmpty(udev_device_get_action(device));
        event.devType = TextOrEmpty(udev_device_get_devtype(device));
        event.devNode = TextOrEmpty(udev_device_get_devnode(device));
        event.sysName = TextOrEmpty(udev_device_get_sysname(device));
        const char* change = udev_device_get_property_value(device, "DISK_MEDIA_CHANGE");
        event.mediaChange = change != nullptr && std::strcmp(change, "1") == 0;
        // An absent size leaves sectors at 0; the value is parsed as a decimal count.
        if (const char* size = udev_device_get_sysattr_value(device, "size"))
            event.sectors = std::strtoull(size, nullptr, 10);
        // Each device is released once its values are copied.
        udev_device_unref(device);
        events.push_back(std::move(event));
    }
    return events;
}

}  // namespace qrn::platform
