#include "cli/CardArgument.h"

#include <sys/stat.h>

#include "platform/DriveList.h"

namespace qrn::cli {

bool ResolveCard(const std::string& argument, std::string* driveText, std::string* error) {
    struct stat st {};
    if (::stat(argument.c_str(), &st) != 0) {
        *error = "no such card: " + argument;
        return false;
    }
    auto& drives = platform::DriveList::Instance();
    if (S_ISREG(st.st_mode)) {
        if (drives.AddImage(argument, error) < 0) return false;
    } else if (!S_ISBLK(st.st_mode)) {
        *error = argument + " is neither a card image nor a block device";
        return false;
    }
    const auto drive = drives.FindByPath(argument);
    if (!drive || drive->path.empty()) {
        *error = argument + " is not a removable drive";
        return false;
    }
    *driveText = drive->path;
    return true;
}

}  // namespace qrn::cli
