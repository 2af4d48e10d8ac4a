/*
 * Maps a card attach result to a message on stderr and an exit code. The two helpers build the
 * drive-specific texts that the password check uses too.
 */
#include "cli/InitResult.h"

#include <cstdio>

#include "base/StringTable.h"
#include "base/TextIds.h"
#include "cli/ExitCode.h"
#include "cli/TextOutput.h"

namespace qrn::cli {

std::string MakeSureDiskText(const std::string& driveText) {
    return StringTable::WithDrive(StringTable::Text(kTextMakeSureDisk), driveText);
}

void PrintNoPrivilege(const std::string& driveText) {
    PrintText(stderr, kTextNoPrivilege);
    PrintText(stderr, kTextAccessHint, driveText.c_str());
}

int ReportInitResult(int result, const std::string& driveText) {
    switch (result) {
        case 0:
            return kExitOk;
        // Here -8 means refused privilege, while the password check reads -8 as a card too small;
        // each call's codes have their own meaning.
        case -8:
            PrintNoPrivilege(driveText);
            return kExitPermissionDenied;
        case -3:
        case -4:
        case -5:
        case -6:
            PrintText(stderr, kTextNotFormatted);
            return kExitNotRecorderCard;
        // Any unlisted result gives kExitFailed.
        default:
            std::fprintf(stderr, "%s\n", MakeSureDiskText(driveText).c_str());
            return kExitFailed;
    }
}

}  // namespace qrn::cli
