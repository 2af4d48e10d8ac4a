#pragma once
// Opening, sizing and unmounting the nodes of the drive list.
#include <cerrno>
#include <cstdint>
#include <string>

namespace qrn::platform {

// What a drive's node must be when it is opened: a block device (its device number) or a
// regular file (its file system and inode). Recorded when the drive is listed, so that a
// path replaced afterwards by a link or another file is never taken for the drive.
struct NodeIdentity {
    enum class Kind { Unknown, BlockDevice, RegularFile };
    Kind kind = Kind::Unknown;
    uint64_t device = 0;  // st_rdev of a block device, st_dev of a file
    uint64_t inode = 0;   // files only
    bool operator==(const NodeIdentity&) const = default;
};
// The identity of an open node; Unknown for anything but a block device or a regular file.
NodeIdentity IdentityOfDescriptor(int fd);
// The identity of what a path names now, through a descriptor that neither reads nor needs
// the right to (a FIFO or a device is not opened for I/O). False with errno in *error when
// the path names nothing.
bool IdentityOfPath(const std::string& path, NodeIdentity* identity, int* error);

// errno of a writer's open refused because another program holds the card's writer lock.
inline constexpr int kCardBusy = EWOULDBLOCK;
// Whether an open failure means the card is busy with another writer.
inline bool IsCardBusy(int error) {
    return error == kCardBusy;
}

// errno of an open that found another node than the listed one (or one of the wrong kind).
inline constexpr int kNotTheListedNode = ENXIO;

// Opens an existing node or image once, without following a final symbolic link and without
// blocking, and keeps it only when the open descriptor is `expected`; never creates a file.
// Returns the descriptor (blocking again), or -1 with errno in *error.
int OpenDriveNode(const std::string& path, bool writable, const NodeIdentity& expected, int* error);
// Opens a file for reading that need not be on the drive list: without blocking, refused
// (kNotTheListedNode) unless it is a regular file. The descriptor, or -1 with errno in *error.
int OpenRegularFile(const std::string& path, int* error);
// The same, for reading and writing.
int OpenRegularFileForUpdate(const std::string& path, int* error);
// Size in bytes of an open device (BLKGETSIZE64) or image file (its length).
bool QueryDriveBytes(int fd, uint64_t* bytes, int* error);
// Size in bytes of a node without opening it: an image's length, or a block device's size
// as sysfs gives it. Works where the process may not open the node.
bool QueryNodeBytes(const std::string& path, uint64_t* bytes);
// Unmounts every mounted file system of a block device and of its partitions, as found in
// /proc/self/mountinfo. Image files are left alone. The results are not checked.
void UnmountDrive(const std::string& devicePath);
// Whether an open failure means the process lacks the right to the node.
bool IsAccessDenied(int error);

}  // namespace qrn::platform
