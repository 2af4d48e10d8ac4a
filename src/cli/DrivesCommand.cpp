/*
 * Registers the "drives" subcommand. It walks the DriveList, probes each entry as a recorder card
 * with a fresh QDiskSystem and prints one tab-separated line per drive, or, with --json, a single
 * object holding a "drives" array.
 */
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/CardCommands.h"
#include "cli/ExitCode.h"
#include "platform/BlockDevice.h"
#include "platform/DriveList.h"
#include "storage/CardLayout.h"
#include "storage/QDiskSystem.h"

namespace qrn::cli {

void AddDrivesCommand(CLI::App& app, CommonOptions& common, int& exitCode) {
    auto* command = app.add_subcommand("drives", "list the removable drives and registered card images");
    command->add_flag("--json", common.json, "print JSON");
    command->callback([&common, &exitCode] {
        auto& list = platform::DriveList::Instance();
        nlohmann::json drives = nlohmann::json::array();
        for (const platform::DriveInfo& drive : list.Drives()) {
            uint64_t bytes = 0;
            // A drive whose size can't be read shows 0 sectors instead of failing the whole
            // listing.
            if (!platform::QueryNodeBytes(drive.path, &bytes)) bytes = 0;
            QDiskSystem card;
            // Init returning 0 is what marks "recorder card"; CloseAll runs either way, so no
            // handle stays open while the next drive is probed.
            const bool isCard = card.Init(drive.path) == 0;
            card.CloseAll();
            const char* kind = drive.kind == platform::DriveKind::Image ? "image" : "device";
            // Integer division drops a trailing partial sector: a size one byte short of two
            // sectors counts as one.
            const int64_t sectors = static_cast<int64_t>(bytes / kSectorSize);
            if (common.json) {
                drives.push_back({{"number", drive.number},
                                  {"path", drive.path},
                                  {"kind", kind},
                                  {"sectors", sectors},
                                  {"card", isCard}});
            } else {
                std::printf("%d\t%s\t%s\t%lld sectors\t%s\n", drive.number, drive.path.c_str(), kind,
                            static_cast<long long>(sectors), isCard ? "recorder card" : "-");
            }
        }
        // In JSON mode nothing is printed per drive; the array is written once, after every drive
        // has been probed.
        if (common.json) std::printf("%s\n", nlohmann::json{{"drives", drives}}.dump(2).c_str());
        exitCode = kExitOk;
    });
}

}  // namespace qrn::cli
