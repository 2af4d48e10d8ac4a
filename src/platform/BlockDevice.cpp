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

#include "base/Trace.h"

namespace qrn::platform {

int OpenDriveNode(const std::string& path, bool writable, int* error) {
    const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0 && error != nullptr) *error = errno;
    return fd;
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

void UnmountDrive(const std::string& devicePath) {
    struct stat device {};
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
        struct stat mounted {};
        if (source.rfind("/dev/", 0) != 0 || ::stat(source.c_str(), &mounted) != 0 || !S_ISBLK(mounted.st_mode))
            continue;
        // The device itself or one of its partitions (same major, source name extends the disk's).
        const bool same = mounted.st_rdev == device.st_rdev;
        const bool partition = major(mounted.st_rdev) == major(device.st_rdev) &&
                               source.size() > devicePath.size() && source.rfind(devicePath, 0) == 0;
        if (!same && !partition) continue;
        const int result = ::umount2(mountPoint.c_str(), 0);
        TraceFormat("platform", nullptr, 0, "UnmountDrive - %s on %s: %d\n", source.c_str(), mountPoint.c_str(),
                    result == 0 ? 0 : errno);
    }
}

bool IsAccessDenied(int error) { return error == EACCES || error == EPERM; }

}  // namespace qrn::platform
