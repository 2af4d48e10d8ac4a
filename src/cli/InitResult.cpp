#include "cli/InitResult.h"

#include <cstdio>

#include "cli/ExitCode.h"

namespace qrn::cli {

std::string MakeSureDiskText(const std::string& driveText) {
    return "Please make sure your disk is " + driveText + " .";
}

int ReportInitResult(int result, const std::string& driveText) {
    switch (result) {
        case 0:
            return kExitOk;
        case -8:
            std::fprintf(stderr,
                         "No Privilege, Request Administrator Privilege!!!\n"
                         "(%s needs read and write access: join the 'disk' group or run with privileges)\n",
                         driveText.c_str());
            return kExitPermissionDenied;
        case -3:
        case -4:
        case -5:
        case -6:
            std::fprintf(stderr, "Disk not formatted !!\n");
            return kExitNotRecorderCard;
        default:
            std::fprintf(stderr, "%s\n", MakeSureDiskText(driveText).c_str());
            return kExitFailed;
    }
}

}  // namespace qrn::cli
