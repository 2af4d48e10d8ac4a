#include "cli/CardPassword.h"

#include <cstdio>

#include "cli/ExitCode.h"
#include "cli/InitResult.h"
#include "maintenance/CDiskSystem.h"

namespace qrn::cli {

int CheckCardPassword(const std::string& driveText, const std::string& password) {
    return ReportPasswordResult(CDiskSystem().CheckPassword(driveText, password), driveText);
}

int ReportPasswordResult(int result, const std::string& driveText) {
    switch (result) {
        case 0:
            return kExitOk;
        case -4:
            std::fprintf(stderr, "Wrong password !!\n");
            return kExitPasswordRefused;
        case -8:
            std::fprintf(stderr, "The card capacity can't be less than 2G !!\n");
            return kExitFailed;
        case -13:
            std::fprintf(stderr,
                         "No Privilege, Request Administrator Privilege!!!\n"
                         "(%s needs read and write access: join the 'disk' group or run with privileges)\n",
                         driveText.c_str());
            return kExitPermissionDenied;
        default:
            std::fprintf(stderr, "%s\n", MakeSureDiskText(driveText).c_str());
            return kExitFailed;
    }
}

}  // namespace qrn::cli
