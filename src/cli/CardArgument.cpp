#include "cli/CardArgument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/BlockDevice.h"
#include "platform/DriveList.h"

namespace qrn::cli {
namespace {

// What the argument names, looked at through one descriptor that reads nothing (a FIFO or a
// device node is not opened for I/O).
platform::NodeIdentity IdentityOfArgument(const std::string& argument, bool* exists) {
    const int fd = ::open(argument.c_str(), O_PATH | O_CLOEXEC);
    *exists = fd >= 0;
    if (fd < 0) return {};
    const platform::NodeIdentity identity = platform::IdentityOfDescriptor(fd);
    ::close(fd);
    return identity;
}

}  // namespace

bool ResolveCard(const std::string& argument, std::string* driveText, std::string* error) {
    bool exists = false;
    const platform::NodeIdentity identity = IdentityOfArgument(argument, &exists);
    if (!exists) {
        *error = "no such card: " + argument;
        return false;
    }
    auto& drives = platform::DriveList::Instance();
    if (identity.kind == platform::NodeIdentity::Kind::RegularFile) {
        if (drives.AddImage(argument, error) < 0) return false;
    } else if (identity.kind != platform::NodeIdentity::Kind::BlockDevice) {
        *error = argument + " is neither a card image nor a block device";
        return false;
    }
    const auto drive = drives.FindByPath(argument);
    if (!drive || drive->path.empty()) {
        *error = argument + " is not a removable drive";
        return false;
    }
    // The listed drive must be what the argument named a moment ago; every later open checks
    // it again on its own descriptor.
    if (drive->node != identity && drive->volumeNode != identity) {
        *error = argument + " changed while it was opened";
        return false;
    }
    *driveText = drive->path;
    return true;
}

}  // namespace qrn::cli
