/*
 * Registers "format" and "unformat". Both resolve the CARD argument, refuse to write without
 * --yes, then run one CDiskSystem operation behind a terminal progress bar and turn a failure into
 * an exit code. format hands the bytes from FirstPartitionTemplate to FormatCard; unformat calls
 * RemoveCardFormat.
 */
#include <cstdio>

#include "base/TextIds.h"
#include "cli/CardArgument.h"
#include "cli/CardCommands.h"
#include "cli/ExitCode.h"
#include "cli/ProgressBar.h"
#include "cli/TextOutput.h"
#include "maintenance/CDiskSystem.h"
#include "maintenance/FirstPartitionTemplate.h"
#include "platform/BlockDevice.h"

namespace qrn::cli {
namespace {

// Shared gate of both commands. The card is resolved before --yes is looked at, so a bad CARD is
// reported even without --yes. A resolution failure gives kExitFailed; a missing --yes prints the
// question and "nothing written" and gives kExitUsage.
bool ConfirmedCard(const std::string& card, bool yes, int32_t question, std::string* driveText,
                   int& exitCode) {
    std::string error;
    if (!ResolveCard(card, driveText, &error)) {
        std::fprintf(stderr, "qrn: %s\n", error.c_str());
        exitCode = kExitFailed;
        return false;
    }
    if (!yes) {
        PrintText(stderr, question);
        std::fprintf(stderr, "qrn: %s\n", Text(kTextNothingWritten).c_str());
        exitCode = kExitUsage;
        return false;
    }
    return true;
}

}  // namespace

void AddFormatCommands(CLI::App& app, CommonOptions& common, int& exitCode) {
    (void)common;
    // Static so the option bindings outlive this function; both subcommands bind the same card and
    // yes variables.
    static std::string card;
    static bool yes = false;

    auto* format = app.add_subcommand("format", "format the card for the recorder");
    format->add_option("CARD", card, "block device or card image")->required();
    format->add_flag("--yes", yes, "confirm writing the card");
    format->callback([&exitCode] {
        std::string driveText;
        if (!ConfirmedCard(card, yes, kTextConfirmFormat, &driveText, exitCode)) return;
        CDiskSystem disk;
        ProgressBar bar(StringTable::Text(kTextFormatProgress).data());
        const std::vector<uint8_t> firstPartition = FirstPartitionTemplate();
        // FormatCard reports its detail code through result; it starts at -1.
        int result = -1;
        const bool done = disk.FormatCard(
            driveText, firstPartition.data(), firstPartition.size(),
            [&bar](int percent) { bar.Update(percent); }, &result);
        if (done) {
            PrintText(stdout, kTextFormatDone);
            exitCode = kExitOk;
            return;
        }
        // A card held by another program gets only the busy message, not the locked message.
        if (ReportedCardBusy(disk.LastError())) {
            exitCode = kExitFailed;
            return;
        }
        // -8 adds the too-small message ahead of the locked message, which every other failure
        // prints too.
        if (result == -8) PrintText(stderr, kTextCardTooSmall);
        PrintText(stderr, kTextCardLocked);
        // An access refusal gives exit code 5; every other failure gives 1.
        exitCode = platform::IsAccessDenied(disk.LastError()) ? kExitPermissionDenied : kExitFailed;
    });

    auto* unformat = app.add_subcommand("unformat", "return the card to one plain FAT32 volume");
    unformat->add_option("CARD", card, "block device or card image")->required();
    unformat->add_flag("--yes", yes, "confirm writing the card");
    unformat->callback([&exitCode] {
        std::string driveText;
        if (!ConfirmedCard(card, yes, kTextConfirmRemoveFormat, &driveText, exitCode)) return;
        CDiskSystem disk;
        ProgressBar bar(StringTable::Text(kTextRemoveFormatProgress).data());
        if (disk.RemoveCardFormat(driveText, [&bar](int percent) { bar.Update(percent); })) {
            PrintText(stdout, kTextRemoveFormatDone);
            exitCode = kExitOk;
            return;
        }
        // Same order as format: the busy check comes before the generic failure message.
        if (ReportedCardBusy(disk.LastError())) {
            exitCode = kExitFailed;
            return;
        }
        PrintText(stderr, kTextRemoveFormatFailed);
        exitCode = platform::IsAccessDenied(disk.LastError()) ? kExitPermissionDenied : kExitFailed;
    });
}

}  // namespace qrn::cli
