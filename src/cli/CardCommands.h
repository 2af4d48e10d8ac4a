#pragma once
// qrn's card commands: drives, table, format, unformat, settings, password, firmware, speedtest.
#include <CLI/CLI.hpp>

namespace qrn::cli {

struct CommonOptions {
    std::string password;  // accepted by every command; checked by those that open recordings
    bool json = false;
};

void AddDrivesCommand(CLI::App& app, CommonOptions& common, int& exitCode);
void AddTableCommand(CLI::App& app, CommonOptions& common, int& exitCode);
void AddFormatCommands(CLI::App& app, CommonOptions& common, int& exitCode);
void AddMaintenanceCommands(CLI::App& app, CommonOptions& common, int& exitCode);

}  // namespace qrn::cli
