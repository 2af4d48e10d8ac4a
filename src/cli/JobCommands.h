#pragma once
// qrn's card job commands: backup, kml, repair, delete and unlock.
#include "cli/CardCommands.h"

namespace qrn::cli {

void AddJobCommands(CLI::App& app, CommonOptions& common, int& exitCode);

}  // namespace qrn::cli
