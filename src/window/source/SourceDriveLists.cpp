/*
 * Builds the source dialog's drive lists from an injected drive lister and probe. The default
 * constructor uses the process's DriveList and ProbeOnDisk. Build clears both lists and probes
 * each listed drive once. It records every drive in m_all, and a drive whose probe succeeds in
 * m_usable as well, so Usable keeps All's order. FindUsable searches only m_usable, so before the
 * first Build it finds nothing. Labels pair a device's path with its size text from FormatSize.
 */
#include "window/source/SourceDriveLists.h"

#include <cinttypes>
#include <cstdio>

#include "platform/BlockDevice.h"
#include "window/source/SourceTrace.h"

namespace qrn::window {

SourceDriveLists::SourceDriveLists()
    : SourceDriveLists([] { return platform::DriveList::Instance().Drives(); },
                       &SourceDriveLists::ProbeOnDisk) {}

SourceDriveLists::SourceDriveLists(ListDrives drives, ProbeDrive probe)
    : m_drives(std::move(drives)), m_probe(std::move(probe)) {}

void SourceDriveLists::Build() {
    // Both lists are emptied first, so a drive dropped from the core's list since the last build
    // disappears from both.
    m_all.clear();
    m_usable.clear();
    for (const platform::DriveInfo& info : m_drives()) {
        std::optional<uint64_t> bytes;
        // bytes stays empty unless the probe fills it, and Label then shows the path alone.
        const bool present = m_probe(info, &bytes);
        SourceDrive drive;
        drive.type = present ? SourceDrive::kUsable : 0;
        drive.number = info.number;
        drive.root = info.path;
        // A drive with no partition node recorded uses its own path as devicePath.
        drive.devicePath = info.volumePath.empty() ? info.path : info.volumePath;
        drive.label = Label(info, bytes);
        m_all.push_back(drive);
        if (drive.type == SourceDrive::kUsable) m_usable.push_back(drive);
    }
    SOURCE_TRACE("CSourcegetDlg::BuildDriveLists() %zu drives, %zu usable\n", m_all.size(), m_usable.size());
}

int SourceDriveLists::FindUsable(const std::string& root) const {
    // An empty root never matches, even if some drive's path were empty.
    if (root.empty()) return -1;
    for (size_t i = 0; i < m_usable.size(); ++i) {
        if (m_usable[i].root == root) return static_cast<int>(i);
    }
    return -1;
}

std::string SourceDriveLists::FormatSize(uint64_t bytes) {
    static constexpr struct {
        uint64_t unit;
        const char* name;
    } kUnits[] = {{1000000000000ull, "TB"}, {1000000000ull, "GB"}, {1000000ull, "MB"}, {1000ull, "KB"}};
    char text[32];
    for (const auto& unit : kUnits) {
        if (bytes >= unit.unit) {
            std::snprintf(text, sizeof text, "%.1f %s",
                          static_cast<double>(bytes) / static_cast<double>(unit.unit), unit.name);
            // "512.0 MB" reads as "512 MB".
            std::string shown(text);
            // ".0" is removed only where a space follows it, just before the unit: 512,000,000
            // gives "512.0 MB" and then "512 MB", while "15.9 GB" is kept.
            if (const auto dot = shown.find(".0 "); dot != std::string::npos) shown.erase(dot, 2);
            return shown;
        }
    }
    // Below 1000 the exact count is shown: 12 gives "12 bytes".
    std::snprintf(text, sizeof text, "%" PRIu64 " bytes", bytes);
    return text;
}

std::string SourceDriveLists::Label(const platform::DriveInfo& drive, std::optional<uint64_t> bytes) {
    // An image is known by its path; a device node says little without its size. A reader
    // without a card has size 0, and then only its node is shown.
    if (drive.kind == platform::DriveKind::Image || !bytes || *bytes == 0) return drive.path;
    // Example: "/dev/sdb" with 15,931,539,456 bytes gives "/dev/sdb — 15.9 GB".
    return drive.path + " \u2014 " + FormatSize(*bytes);
}

bool SourceDriveLists::ProbeOnDisk(const platform::DriveInfo& drive, std::optional<uint64_t>* bytes) {
    platform::NodeIdentity now;
    int error = 0;
    // The drive counts as gone when its path cannot be identified now, or when it names a
    // different node from the one recorded when it was listed, such as a device replaced under the
    // same name.
    if (!platform::IdentityOfPath(drive.path, &now, &error) || now != drive.node) return false;
    uint64_t size = 0;
    // A failed size query still counts the drive as present. Only its size is left unknown, so the
    // label falls back to the path.
    if (platform::QueryNodeBytes(drive.path, &size)) *bytes = size;
    return true;
}

}  // namespace qrn::window
