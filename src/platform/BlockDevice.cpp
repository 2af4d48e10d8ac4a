/*
 * Identifies, opens, sizes and unmounts the nodes that stand for a card or its image. A node's
 * identity comes from fstat: a block device by its device number, a regular file by its file
 * system and inode. The open helpers open without blocking and compare the open descriptor's
 * identity with what the caller accepts. Only then do they make the descriptor blocking, so a path
 * swapped after listing is refused with kNotTheListedNode. Device sizes come from BLKGETSIZE64 or
 * sysfs and image sizes from the file length, and unmounting walks /proc/self/mountinfo.
 */
#include "platform/BlockDevice.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/PlatformTrace.h"

namespace qrn::platform {
namespace {

// mountinfo writes blanks, tabs, newlines and backslashes in paths as octal escapes.
std::string UnescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded, so "\040" becomes a blank.
        // Any other backslash is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

}  // namespace

NodeIdentity IdentityOfDescriptor(int fd) {
    NodeIdentity identity;
    struct stat st {};
    // When fstat fails, kind stays Unknown, just as for any node that is neither a block device
    // nor a regular file.
    if (::fstat(fd, &st) != 0) return identity;
    if (S_ISBLK(st.st_mode)) {
        identity.kind = NodeIdentity::Kind::BlockDevice;
        // st_rdev names the device itself, whereas st_dev of a device node would name the file
        // system holding it.
        identity.device = st.st_rdev;
    } else if (S_ISREG(st.st_mode)) {
        identity.kind = NodeIdentity::Kind::RegularFile;
        identity.device = st.st_dev;
        identity.inode = st.st_ino;
    }
    return identity;
}

bool IdentityOfPath(const std::string& path, NodeIdentity* identity, int* error) {
    // O_PATH gives a descriptor fit for fstat without opening the node for I/O.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr) *error = errno;
        return false;
    }
    *identity = IdentityOfDescriptor(fd);
    ::close(fd);
    // True whenever the path exists, even when its identity came out Unknown.
    return true;
}

namespace {

// Opens without blocking (a FIFO would wait for a writer), keeps the descriptor only when
// `accept` takes what fstat shows, then clears O_NONBLOCK for the reads and writes to come.
template <typename Accept>
int OpenChecked(const std::string& path, int flags, Accept accept, int* error) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr) *error = errno;
        return -1;
    }
    // The check runs on the descriptor already open, so the node used is the one inspected, not
    // whatever the path names later.
    if (!accept(IdentityOfDescriptor(fd))) {
        ::close(fd);
        if (error != nullptr) *error = kNotTheListedNode;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK is dropped again so the reads and writes to come block normally.
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        if (error != nullptr) *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int OpenDriveNode(const std::string& path, bool writable, const NodeIdentity& expected, int* error) {
    const int fd = OpenChecked(
        path, (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW,
        [&expected](const NodeIdentity& found) {
            // An Unknown expected identity never matches, so a node never recorded cannot be
            // opened.
            return expected.kind != NodeIdentity::Kind::Unknown && found == expected;
        },
        error);
    // O_NOFOLLOW makes open fail with ELOOP on a symbolic link. That case is reported like any
    // other node that is not the listed one.
    if (fd < 0 && error != nullptr && *error == ELOOP) *error = kNotTheListedNode;
    return fd;
}

int OpenRegularFile(const std::string& path, int* error) {
    return OpenChecked(
        path, O_RDONLY,
        [](const NodeIdentity& found) { return found.kind == NodeIdentity::Kind::RegularFile; }, error);
}

int OpenRegularFileForUpdate(const std::string& path, int* error) {
    return OpenChecked(
        path, O_RDWR, [](const NodeIdentity& found) { return found.kind == NodeIdentity::Kind::RegularFile; },
        error);
}

bool QueryDriveBytes(int fd, uint64_t* bytes, int* error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (error) *error = errno;
        return false;
    }
    if (S_ISBLK(st.st_mode)) {
        uint64_t size = 0;
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) {
            if (error) *error = errno;
            return false;
        }
        *bytes = size;
        return true;
    }
    *bytes = static_cast<uint64_t>(st.st_size);
    return true;
}

bool QueryNodeBytes(const std::string& path, uint64_t* bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        *bytes = static_cast<uint64_t>(st.st_size);
        return true;
    }
    if (!S_ISBLK(st.st_mode)) return false;
    // sysfs counts a block device's size in 512-byte units, whatever its sector size.
    std::ifstream size("/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                       std::to_string(minor(st.st_rdev)) + "/size");
    uint64_t units = 0;
    if (!(size >> units)) return false;
    *bytes = units * 512;
    return true;
}

void UnmountDrive(const std::string& devicePath) {
    struct stat device {};
    // Only block devices are handled; an image file or a missing path returns at once.
    if (::stat(devicePath.c_str(), &device) != 0 || !S_ISBLK(device.st_mode)) return;
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
        // Fields: id parent major:minor root mountpoint ... - fstype source options
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint;
        fields >> id >> parent >> numbers >> root >> mountPoint;
        const std::size_t separator = line.find(" - ");
        if (separator == std::string::npos) continue;
        std::istringstream tail(line.substr(separator + 3));
        std::string fsType, source;
        tail >> fsType >> source;
        // Source and mount point are unescaped so that paths with blanks can be compared and
        // unmounted.
        source = UnescapeMountField(source);
        mountPoint = UnescapeMountField(mountPoint);
        struct stat mounted {};
        if (source.rfind("/dev/", 0) != 0 || ::stat(source.c_str(), &mounted) != 0 ||
            !S_ISBLK(mounted.st_mode))
            continue;
        // The device itself or one of its partitions (same major, source name extends the disk's).
        const bool same = mounted.st_rdev == device.st_rdev;
        // A partition is a device with the same major number whose /dev path extends the disk's
        // path, such as /dev/sdb1 for /dev/sdb.
        const bool partition = major(mounted.st_rdev) == major(device.st_rdev) &&
                               source.size() > devicePath.size() && source.rfind(devicePath, 0) == 0;
        if (!same && !partition) continue;
        // Each matching mount is unmounted in turn without flags, and the outcome is only traced.
        const int result = ::umount2(mountPoint.c_str(), 0);
        PLATFORM_TRACE("UnmountDrive - %s on %s: %d\n", source.c_str(), mountPoint.c_str(),
                       result == 0 ? 0 : errno);
    }
}

bool IsAccessDenied(int error) {
    return error == EACCES || error == EPERM;
}

}  // namespace qrn::platform
