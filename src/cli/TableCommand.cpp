/*
 * Registers the table subcommand, which resolves a CARD argument to a drive, loads its volume and
 * prints every recording entry of the table, as text or, with --json, as JSON. The entries and the
 * table address are taken before the volume is closed, so all printing works from those values.
 */
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/CardArgument.h"
#include "cli/CardCommands.h"
#include "cli/ExitCode.h"
#include "cli/InitResult.h"
#include "storage/QDiskSystem.h"

namespace qrn::cli {

void AddTableCommand(CLI::App& app, CommonOptions& common, int& exitCode) {
    auto* command = app.add_subcommand("table", "print the card's recording table as loaded");
    static std::string card;
    command->add_option("CARD", card, "block device or card image")->required();
    // The flag writes into the shared common options, which the callback reads after parsing.
    command->add_flag("--json", common.json, "print JSON");
    command->callback([&common, &exitCode] {
        std::string driveText, error;
        if (!ResolveCard(card, &driveText, &error)) {
            std::fprintf(stderr, "qrn: %s\n", error.c_str());
            exitCode = kExitFailed;
            return;
        }
        QDiskSystem volume;
        const int result = volume.Init(driveText);
        if (result != 0) {
            exitCode = ReportInitResult(result, driveText);
            return;
        }
        // const auto deduces a value type, so this list stays usable after CloseAll.
        const auto entries = volume.GetFileEntries();
        const int64_t tableAddress = volume.TableAddress();
        volume.CloseAll();
        if (common.json) {
            nlohmann::json rows = nlohmann::json::array();
            // Each entry's start is derived from the table address read before closing.
            for (const DirFileEntry& entry : entries)
                rows.push_back({{"slot", entry.KeptIndex()},
                                {"name", entry.DisplayName()},
                                {"first_cluster", entry.FirstCluster()},
                                {"start", entry.ExtentStart(tableAddress)},
                                {"size", entry.FileSize()},
                                {"lock", entry.LockFlags()}});
            std::printf("%s\n",
                        nlohmann::json{{"table_address", tableAddress}, {"entries", rows}}.dump(2).c_str());
        } else {
            std::printf("table address 0x%llX, %zu recordings\n",
                        static_cast<unsigned long long>(tableAddress), entries.size());
            // Header widths match the row format below so the columns line up; %#llx prints a 0x
            // prefix for every start except zero.
            std::printf("%-5s %-13s %13s %14s %11s  %s\n", "slot", "name", "first_cluster", "start", "size",
                        "lock");
            for (const DirFileEntry& entry : entries)
                std::printf("%-5u %-13s %13u %#14llx %11u  0x%02X%s\n", entry.KeptIndex(),
                            entry.DisplayName().c_str(), entry.FirstCluster(),
                            static_cast<unsigned long long>(entry.ExtentStart(tableAddress)),
                            entry.FileSize(), entry.LockFlags(), entry.Locked() ? " locked" : "");
        }
        exitCode = kExitOk;
    });
}

}  // namespace qrn::cli
