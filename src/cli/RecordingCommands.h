#pragma once
// qrn's recording commands: info, snapshot, ls and play.
#include "cli/CardCommands.h"

namespace qrn::cli {

void AddInfoCommand(CLI::App& app, CommonOptions& common, int& exitCode);
void AddSnapshotCommand(CLI::App& app, CommonOptions& common, int& exitCode);
void AddLsCommand(CLI::App& app, CommonOptions& common, int& exitCode);
void AddPlayCommand(CLI::App& app, CommonOptions& common, int& exitCode);

}  // namespace qrn::cli
