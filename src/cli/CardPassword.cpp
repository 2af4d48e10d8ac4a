/*
 * Turns a card password check into the command's exit code and user message. CheckCardPassword
 * runs the check on a fresh CDiskSystem and hands the raw result to ReportPasswordResult, which
 * maps known results case by case.
 */
#include "cli/CardPassword.h"

#include <cstdio>

#include "base/TextIds.h"
#include "cli/ExitCode.h"
#include "cli/InitResult.h"
#include "cli/TextOutput.h"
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
            PrintText(stderr, kTextWrongPassword);
            return kExitPasswordRefused;
        case -8:
            PrintText(stderr, kTextCardTooSmall);
            return kExitFailed;
        case -13:
            PrintNoPrivilege(driveText);
            return kExitPermissionDenied;
        // Any result not listed above, of either sign, gets the "make sure your disk" text and
        // kExitFailed.
        default:
            std::fprintf(stderr, "%s\n", MakeSureDiskText(driveText).c_str());
            return kExitFailed;
    }
}

}  // namespace qrn::cli
