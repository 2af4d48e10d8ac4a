#include <cstdio>

#include "cli/CardArgument.h"
#include "cli/CardCommands.h"
#include "cli/ExitCode.h"
#include "cli/ProgressBar.h"
#include "maintenance/CDiskSystem.h"
#include "maintenance/FirstPartitionTemplate.h"
#include "platform/BlockDevice.h"

namespace qrn::cli {
namespace {

bool ConfirmedCard(const std::string& card, bool yes, const char* question, std::string* driveText,
                   int& exitCode) {
    std::string error;
    if (!ResolveCard(card, driveText, &error)) {
        std::fprintf(stderr, "qrn: %s\n", error.c_str());
        exitCode = kExitFailed;
        return false;
    }
    if (!yes) {
        std::fprintf(stderr, "%s\nqrn: nothing was written; give --yes to go ahead\n", question);
        exitCode = kExitUsage;
        return false;
    }
    return true;
}

}  // namespace

void AddFormatCommands(CLI::App& app, CommonOptions& common, int& exitCode) {
    (void)common;
    static std::string card;
    static bool yes = false;

    auto* format = app.add_subcommand("format", "format the card for the recorder");
    format->add_option("CARD", card, "block device or card image")->required();
    format->add_flag("--yes", yes, "confirm writing the card");
    format->callback([&exitCode] {
        std::string driveText;
        if (!ConfirmedCard(card, yes, "Format this disk?", &driveText, exitCode)) return;
        CDiskSystem disk;
        ProgressBar bar("Format");
        const std::vector<uint8_t> firstPartition = FirstPartitionTemplate();
        int result = -1;
        const bool done = disk.FormatCard(
            driveText, firstPartition.data(), firstPartition.size(),
            [&bar](int percent) { bar.Update(percent); }, &result);
        if (done) {
            std::printf("Format finished and this program will close.\n");
            exitCode = kExitOk;
            return;
        }
        if (ReportedCardBusy(disk.LastError())) {
            exitCode = kExitFailed;
            return;
        }
        if (result == -8) std::fprintf(stderr, "The card capacity can't be less than 2G !!\n");
        std::fprintf(stderr, "Please make sure your SD Card is UNLocked !!\n");
        exitCode = platform::IsAccessDenied(disk.LastError()) ? kExitPermissionDenied : kExitFailed;
    });

    auto* unformat = app.add_subcommand("unformat", "return the card to one plain FAT32 volume");
    unformat->add_option("CARD", card, "block device or card image")->required();
    unformat->add_flag("--yes", yes, "confirm writing the card");
    unformat->callback([&exitCode] {
        std::string driveText;
        if (!ConfirmedCard(card, yes, "Remove all the data and restore the PC card format?", &driveText,
                           exitCode))
            return;
        CDiskSystem disk;
        ProgressBar bar("Remove format");
        if (disk.RemoveCardFormat(driveText, [&bar](int percent) { bar.Update(percent); })) {
            std::printf(
                "Remove format finished and this program will close.\n\n"
                "Please remove the SD card, and then re-plug in.\n");
            exitCode = kExitOk;
            return;
        }
        if (ReportedCardBusy(disk.LastError())) {
            exitCode = kExitFailed;
            return;
        }
        std::fprintf(stderr, "Remove format failed and this program will close.\n");
        exitCode = platform::IsAccessDenied(disk.LastError()) ? kExitPermissionDenied : kExitFailed;
    });
}

}  // namespace qrn::cli
