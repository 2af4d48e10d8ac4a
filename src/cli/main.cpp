// qrn: the card jobs and card maintenance from a shell, on the same core as the desktop
// application.
#include <CLI/CLI.hpp>
#include <cstdlib>

#include "base/Trace.h"
#include "cli/CardCommands.h"
#include "cli/ExitCode.h"
#include "cli/JobCommands.h"
#include "cli/RecordingCommands.h"

int main(int argc, char** argv) {
    // The debug log is the desktop application's; qrn writes one only when asked to.
    if (std::getenv("QRN_DEBUG_LOG") != nullptr) qrn::OpenDebugLog();
    CLI::App app{"qrn - recorder card tool"};
    app.require_subcommand(1);
    qrn::cli::CommonOptions common;
    app.add_option("--password", common.password, "card password")->configurable(false);
    app.fallthrough();
    int exitCode = qrn::cli::kExitOk;
    qrn::cli::AddDrivesCommand(app, common, exitCode);
    qrn::cli::AddTableCommand(app, common, exitCode);
    qrn::cli::AddFormatCommands(app, common, exitCode);
    qrn::cli::AddMaintenanceCommands(app, common, exitCode);
    qrn::cli::AddInfoCommand(app, common, exitCode);
    qrn::cli::AddSnapshotCommand(app, common, exitCode);
    qrn::cli::AddLsCommand(app, common, exitCode);
    qrn::cli::AddPlayCommand(app, common, exitCode);
    qrn::cli::AddJobCommands(app, common, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? qrn::cli::kExitOk : qrn::cli::kExitUsage;
    }
    return exitCode;
}
