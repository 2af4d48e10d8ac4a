#pragma once
// qrn's recording commands: info and snapshot.
#include "cli/CardCommands.h"

namespace qrn::cli {

void AddInfoCommand(CLI::App& app, CommonOptions& common, int& exitCode);
void AddSnapshotCommand(CLI::App& app, CommonOptions& common, int& exitCode);

}  // namespace qrn::cli
