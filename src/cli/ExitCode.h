#pragma once
// Exit codes of qrn; scripts depend on them.
namespace qrn::cli {
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitNotRecorderCard = 3,
    kExitPasswordRefused = 4,
    kExitPermissionDenied = 5,
};
}  // namespace qrn::cli
