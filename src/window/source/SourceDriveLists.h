#pragma once
// The source dialog's two drive lists, built from the core's drive list: every drive listed,
// and the usable ones offered in the drop-down list (in the same order). A device is shown by
// its node and size ("/dev/sdb — 15.9 GB"), an image by its path. The lists are rebuilt each
// time they are needed: a drive's node is looked at when the list is built.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DriveList.h"
#include "window/source/SourceDrive.h"

namespace qrn::window {

class SourceDriveLists {
public:
    using ListDrives = std::function<std::vector<platform::DriveInfo>()>;
    // Whether the drive's node is still the one listed, and its size when known.
    using ProbeDrive = std::function<bool(const platform::DriveInfo& drive, std::optional<uint64_t>* bytes)>;

    // The process's drive list, probed on disk.
    SourceDriveLists();
    SourceDriveLists(ListDrives drives, ProbeDrive probe);

    void Build();
    const std::vector<SourceDrive>& All() const { return m_all; }
    const std::vector<SourceDrive>& Usable() const { return m_usable; }
    // The usable drive with drive text `root`; -1 when there is none.
    int FindUsable(const std::string& root) const;

    // "15.9 GB" (decimal units, as drives are sold), "512 MB", "800 KB", "12 bytes".
    static std::string FormatSize(uint64_t bytes);
    static std::string Label(const platform::DriveInfo& drive, std::optional<uint64_t> bytes);
    static bool ProbeOnDisk(const platform::DriveInfo& drive, std::optional<uint64_t>* bytes);

private:
    ListDrives m_drives;
    ProbeDrive m_probe;
    std::vector<SourceDrive> m_all;
    std::vector<SourceDrive> m_usable;
};

}  // namespace qrn::window
