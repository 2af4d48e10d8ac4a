/*
 * Turns a CARD argument into a drive-list path and reports a card held by another program.
 * ResolveCard reads the argument's node identity first, adds a regular file to the shared
 * DriveList as an image, looks the argument up, and accepts the listed drive only when its node or
 * volume node still matches the identity read at the start.
 */
#include "cli/CardArgument.h"

#include <cstdio>

#include "base/TextIds.h"
#include "cli/TextOutput.h"
#include "platform/BlockDevice.h"
#include "platform/DriveList.h"

namespace qrn::cli {
bool ResolveCard(const std::string& argument, std::string* driveText, std::string* error) {
    platform::NodeIdentity identity;
    if (!platform::IdentityOfPath(argument, &identity, nullptr)) {
        *error = "no such card: " + argument;
        return false;
    }
    // Instance gives the process-wide list, so the image added below is on the list that
    // FindByPath searches next.
    auto& drives = platform::DriveList::Instance();
    if (identity.kind == platform::NodeIdentity::Kind::RegularFile) {
        if (drives.AddImage(argument, error) < 0) return false;
    } else if (identity.kind != platform::NodeIdentity::Kind::BlockDevice) {
        *error = argument + " is neither a card image nor a block device";
        return false;
    }
    const auto drive = drives.FindByPath(argument);
    // A listed entry with an empty path counts the same as no entry.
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

bool ReportedCardBusy(int lastError) {
    if (!platform::IsCardBusy(lastError)) return false;
    std::fprintf(stderr, "qrn: %s\n", Text(kTextCardBusy).c_str());
    return true;
}

}  // namespace qrn::cli
