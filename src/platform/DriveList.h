#pragma once
// The process-wide drive list: every removable whole-disk block device, plus every card
// image file the user adds. A drive's physical number is its index in this list and stays
// the same for the whole run; a later scan appends, never renumbers. Nothing that is not on
// the list is ever opened as a drive.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/BlockDevice.h"

namespace qrn::platform {

enum class DriveKind { Device, Image };

struct DriveInfo {
    int number = -1;
    std::string path;  // device node (/dev/sdb) or the image's canonical path: the drive text
    DriveKind kind = DriveKind::Device;
    std::string bus;          // "usb", "mmc", "removable" for devices; empty for images
    std::string volumePath;   // node of the first partition (/dev/sdb1), or path itself
    int partitionNumber = 0;  // 1 when volumePath is a partition node, else 0
    NodeIdentity node;        // what path must be when it is opened
    NodeIdentity volumeNode;  // what volumePath must be
};

class DriveList {
public:
    // The list of this process, filled at first use from the removable block devices and
    // from QRN_CARD_IMAGES (paths separated by ':').
    static DriveList& Instance();

    // Looks for removable block devices again; new ones are appended.
    void Scan();
    // Adds a card image file (a regular file that exists, opened once to learn which file it
    // is). Returns its number, the existing number when it is already listed, or -1 with the
    // reason in *error.
    int AddImage(const std::string& path, std::string* error = nullptr);

    std::optional<DriveInfo> Find(int number) const;
    // Finds a drive by its drive text: the device node or image path, compared after
    // resolving symbolic links.
    std::optional<DriveInfo> FindByPath(const std::string& path) const;
    std::vector<DriveInfo> Drives() const;

private:
    DriveList();
    mutable std::mutex m_lock;  // guards m_drives: jobs and the UI look drives up from their own threads
    std::vector<DriveInfo> m_drives;
};

// What sysfs tells of one whole disk.
struct DiskFacts {
    std::string sysName;  // sdb, mmcblk0, sr0 ...
    bool removableFlag = false;
    std::string bus;         // "usb", "mmc", "memstick" or empty
    bool optical = false;    // a CD or DVD drive (SCSI type 5)
    bool holdsRoot = false;  // carries the root file system
};
// Whether a disk belongs on the drive list: removable or on a card bus, never an optical
// drive, a floppy or the disk of '/'.
bool IsListableDisk(const DiskFacts& disk);
// sysfs paths of the whole disks that carry the root file system (through device-mapper
// slaves as well).
std::set<std::string> RootDiskSysPaths();

}  // namespace qrn::platform
