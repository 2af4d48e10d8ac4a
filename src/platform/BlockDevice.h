#pragma once
// Opening, sizing and unmounting the nodes of the drive list.
#include <cstdint>
#include <string>

namespace qrn::platform {

// Opens an existing node or image; never creates a file. Returns the descriptor, or -1 with
// errno in *error.
int OpenDriveNode(const std::string& path, bool writable, int* error);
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
