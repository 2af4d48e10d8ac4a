/*
 * Builds and holds the process's list of drives: removable whole disks found through udev and
 * sysfs, plus card image files named by the user or by QRN_CARD_IMAGES. Scan gathers candidate
 * disks without holding the lock and filters them with IsListableDisk, using facts read from
 * sysfs, including which disks carry '/' as found by RootDiskSysPaths. It then appends only paths
 * not yet listed, so a drive's number is its index and never changes. AddImage resolves an image
 * path and records the file's identity. Find, FindByPath and Drives return copies taken under
 * m_lock.
 */
#include "platform/DriveList.h"

#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "platform/PlatformTrace.h"

namespace qrn::platform {
namespace {

namespace fs = std::filesystem;

// When the path cannot be resolved, for example because it does not exist, it is returned as given
// and callers compare the raw text.
std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
    return path;
}

// This is declared ahead because ReadSysDevNumber uses it before its definition further down.
std::string ReadSysAttr(const fs::path& path);

// A known number yields a block-device identity keyed by that number alone.
NodeIdentity BlockIdentity(dev_t number) {
    NodeIdentity identity;
    if (number == 0) return identity;  // unknown: the node is never opened
    identity.kind = NodeIdentity::Kind::BlockDevice;
    identity.device = number;
    return identity;
}

// A sysfs "dev" attribute: "major:minor".
dev_t ReadSysDevNumber(const fs::path& path) {
    unsigned majorNumber = 0, minorNumber = 0;
    // Anything but two numbers, including an empty or unreadable file, gives 0, which
    // BlockIdentity treats as unknown.
    if (std::sscanf(ReadSysAttr(path).c_str(), "%u:%u", &majorNumber, &minorNumber) != 2) return 0;
    return makedev(majorNumber, minorNumber);
}

}  // namespace

// The walk starts from the device holding '/' through its /sys/dev/block/major:minor link and
// follows slaves downward. A root on a stacked device such as device-mapper therefore still marks
// the physical disks beneath it. The paths are canonical, and Scan compares canonical sysfs paths
// against them.
std::set<std::string> RootDiskSysPaths() {
    std::set<std::string> disks;
    struct stat rootStat {};
    if (::stat("/", &rootStat) != 0) return disks;
    std::vector<fs::path> pending;
    std::error_code ec;
    const std::string devLink = "/sys/dev/block/" + std::to_string(major(rootStat.st_dev)) + ":" +
                                std::to_string(minor(rootStat.st_dev));
    fs::path node = fs::canonical(devLink, ec);
    // Without that link the set stays empty, so no disk is kept off the list as the root disk.
    if (ec) return disks;
    pending.push_back(node);
    while (!pending.empty()) {
        fs::path p = pending.back();
        pending.pop_back();
        // A partition's directory holds a "partition" file; its disk is the parent.
        if (fs::exists(p / "partition", ec)) p = p.parent_path();
        // A disk already seen is not walked again, which also stops any loop among slaves.
        if (!disks.insert(p.string()).second) continue;
        // A missing slaves directory sets ec and yields no entries.
        for (const auto& slave : fs::directory_iterator(p / "slaves", ec)) {
            fs::path resolved = fs::canonical(slave.path(), ec);
            if (!ec) pending.push_back(resolved);
        }
    }
    return disks;
}

namespace {

std::string ReadSysAttr(const fs::path& path) {
    // Only the first line is returned, without its newline; a missing file gives an empty string.
    std::ifstream in(path);
    std::string value;
    std::getline(in, value);
    return value;
}

}  // namespace

bool IsListableDisk(const DiskFacts& disk) {
    if (disk.holdsRoot || disk.optical || disk.sysName.empty()) return false;
    // Names starting with "sr" or "fd" are refused by name even when the type attribute did not
    // mark them.
    if (disk.sysName.rfind("sr", 0) == 0 || disk.sysName.rfind("fd", 0) == 0) return false;
    // A USB stick whose removable flag is 0 is still listed because its bus is usb; a fixed disk
    // with neither is not.
    return disk.removableFlag || disk.bus == "usb" || disk.bus == "mmc" || disk.bus == "memstick";
}

// This function-local static is initialised once on the first call, even when first calls run
// concurrently, and lives for the run.
DriveList& DriveList::Instance() {
    static DriveList list;
    return list;
}

DriveList::DriveList() {
    Scan();
    // Images are added after the scanned devices, so their numbers follow the devices' numbers.
    if (const char* images = std::getenv("QRN_CARD_IMAGES"); images != nullptr) {
        std::string all = images;
        std::size_t start = 0;
        // The "<=" lets the last piece be handled: "a.img:b.img" gives "a.img" then "b.img", and a
        // trailing or doubled ':' yields an empty piece that is skipped.
        while (start <= all.size()) {
            std::size_t end = all.find(':', start);
            if (end == std::string::npos) end = all.size();
            std::string one = all.substr(start, end - start);
            if (!one.empty()) {
                std::string error;
                // A bad entry is only traced; the remaining images are still added.
                if (AddImage(one, &error) < 0)
                    PLATFORM_TRACE("DriveList - image %s skipped: %s\n", one.c_str(), error.c_str());
            }
            start = end + 1;
        }
    }
}

void DriveList::Scan() {
    std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), &udev_unref);
    // If udev cannot be reached, the list is left as it was.
    if (!context) return;
    std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)> enumerate(
        udev_enumerate_new(context.get()), &udev_enumerate_unref);
    if (!enumerate) return;
    udev_enumerate_add_match_subsystem(enumerate.get(), "block");
    udev_enumerate_scan_devices(enumerate.get());
    // The root disks are read once per scan, so each disk is checked against the same set.
    const std::set<std::string> rootDisks = RootDiskSysPaths();

    std::vector<DriveInfo> found;
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        const char* sysPath = udev_list_entry_get_name(entry);
        std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
            udev_device_new_from_syspath(context.get(), sysPath), &udev_device_unref);
        if (!device) continue;
        const char* devType = udev_device_get_devtype(device.get());
        // Only whole disks are listed; partitions are reached below through the disk's sysfs
        // directory.
        if (devType == nullptr || std::string(devType) != "disk") continue;
        const std::string sysName = udev_device_get_sysname(device.get());
        const char* removable = udev_device_get_sysattr_value(device.get(), "removable");
        // The bus is read from the sysfs ancestry, which needs no udev database.
        std::string bus;
        for (const char* subsystem : {"usb", "mmc", "memstick"}) {
            if (udev_device_get_parent_with_subsystem_devtype(device.get(), subsystem, nullptr) != nullptr) {
                bus = subsystem;
                break;
            }
        }
        DiskFacts facts;
        facts.sysName = sysName;
        facts.removableFlag = removable != nullptr && std::string(removable) == "1";
        facts.bus = bus;
        // SCSI peripheral type 5 is a CD/DVD drive. A disk without a device/type file reads as
        // empty and counts as not optical.
        facts.optical = ReadSysAttr(fs::path(sysPath) / "device" / "type") == "5";
        std::error_code ec;
        const std::string canonicalSys = fs::canonical(sysPath, ec).string();
        // The path is canonicalised to match the canonical paths in rootDisks; if resolving fails,
        // the raw path is tried instead.
        facts.holdsRoot = rootDisks.count(ec ? sysPath : canonicalSys) > 0;
        if (!IsListableDisk(facts)) continue;
        DriveInfo info;
        const char* node = udev_device_get_devnode(device.get());
        // Without a udev node name, the conventional /dev path is assumed.
        info.path = node != nullptr ? node : "/dev/" + sysName;
        info.kind = DriveKind::Device;
        // A disk listed only for its removable flag gets "removable" as its bus.
        info.bus = bus.empty() ? "removable" : bus;
        info.volumePath = info.path;
        info.node = BlockIdentity(udev_device_get_devnum(device.get()));
        info.volumeNode = info.node;
        // The first partition, when the disk has a partition table.
        for (const auto& child : fs::directory_iterator(sysPath, ec)) {
            // Example: /sys/block/sdb/sdb1/partition reads "1", so volumePath becomes /dev/sdb1
            // and its identity comes from sdb1/dev.
            if (fs::exists(child.path() / "partition", ec) &&
                ReadSysAttr(child.path() / "partition") == "1") {
                info.volumePath = "/dev/" + child.path().filename().string();
                info.partitionNumber = 1;
                info.volumeNode = BlockIdentity(ReadSysDevNumber(child.path() / "dev"));
            }
        }
        found.push_back(info);
    }

    // The lock is taken only for the merge, so reading udev and sysfs never blocks lookups from
    // other threads.
    std::lock_guard<std::mutex> guard(m_lock);
    for (DriveInfo& info : found) {
        bool known = false;
        // A path already listed keeps its entry and number, so a rescan never renumbers; a new
        // disk gets the next index.
        for (const DriveInfo& existing : m_drives) known = known || existing.path == info.path;
        if (known) continue;
        info.number = static_cast<int>(m_drives.size());
        m_drives.push_back(info);
    }
}

int DriveList::AddImage(const std::string& path, std::string* error) {
    // What the resolved path names now is listed: that file, not whatever the path names later.
    const std::string canonical = Canonical(path);
    NodeIdentity identity;
    // The file is opened to learn its identity, so a missing file fails here.
    if (!IdentityOfPath(canonical, &identity, nullptr)) {
        if (error) *error = "no such file";
        return -1;
    }
    if (identity.kind != NodeIdentity::Kind::RegularFile) {
        if (error) *error = "not a regular file";
        return -1;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Matching on the canonical path means two names for one file give a single drive.
    for (DriveInfo& existing : m_drives) {
        if (existing.path != canonical) continue;
        // Added again after the file was replaced: the user names this file as the card now.
        existing.node = identity;
        existing.volumeNode = identity;
        return existing.number;
    }
    DriveInfo info;
    info.number = static_cast<int>(m_drives.size());
    info.path = canonical;
    info.kind = DriveKind::Image;
    info.volumePath = canonical;
    info.node = identity;
    info.volumeNode = identity;
    m_drives.push_back(info);
    return info.number;
}

std::optional<DriveInfo> DriveList::Find(int number) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // A negative or too large number gives nothing instead of indexing past the vector.
    if (number < 0 || number >= static_cast<int>(m_drives.size())) return std::nullopt;
    // This returns a copy, which the caller keeps after the lock is released.
    return m_drives[static_cast<std::size_t>(number)];
}

std::optional<DriveInfo> DriveList::FindByPath(const std::string& path) const {
    const std::string canonical = Canonical(path);
    std::lock_guard<std::mutex> guard(m_lock);
    for (const DriveInfo& info : m_drives)
        if (info.path == canonical || info.path == path || info.volumePath == canonical) return info;
    return std::nullopt;
}

std::vector<DriveInfo> DriveList::Drives() const {
    std::lock_guard<std::mutex> guard(m_lock);
    // The whole list is copied under the lock.
    return m_drives;
}

}  // namespace qrn::platform
