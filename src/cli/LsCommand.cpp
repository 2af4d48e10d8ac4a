// qrn ls: the catalogue in catalogue order and the group list, as the desktop application
// shows them in its grid and group list.
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/StringTable.h"
#include "base/TextIds.h"
#include "catalogue/RecordingCatalogue.h"
#include "catalogue/Timeline.h"
#include "cli/ExitCode.h"
#include "cli/RecordingCommands.h"
#include "cli/SourceArgument.h"
#include "container/reader/YQAviHeader.h"
#include "control/YQCtrl.h"

namespace qrn::cli {
namespace {

// These are the two patterns handed to FormatRecorderTime: dashes for JSON output and slashes for
// the plain table.
constexpr const char* kJsonTimeFormat = "%Y-%m-%d %H:%M:%S";
constexpr const char* kPlainTimeFormat = "%Y/%m/%d %H:%M:%S";

// The listing of one built catalogue. `slotNames` gives the table names of a card's slots.
struct Listing {
    // The references bind to what control.Catalogue() and GetTimeline() return. List uses the
    // listing only while its YQCtrl is alive.
    const RecordingCatalogue& catalogue;
    const Timeline& timeline;
    // When true, each recording's name and slot come from slotNames keyed by KeptIndex(). When
    // false, the path is used and the slot is null.
    bool card = false;
    std::map<uint8_t, std::string> slotNames;
};

std::string Time(int64_t seconds, const char* format) {
    return FormatRecorderTime(seconds, format);
}

// Catalogue entries and timeline entries are read by the same index i. This relies on both being
// in catalogue order and on the catalogue having at least as many entries as the timeline.
void PrintJson(const Listing& listing) {
    const auto& entries = listing.catalogue.Entries();
    const auto& line = listing.timeline.Entries();
    nlohmann::json recordings = nlohmann::json::array();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const YQFileInfo& info = entries[i];
        const TimelineEntry& entry = line[i];
        // On a card the path is replaced by the slot's display name. A KeptIndex with no entry in
        // slotNames keeps the path.
        std::string name = info.file.path;
        if (listing.card) {
            const auto found = listing.slotNames.find(info.KeptIndex());
            if (found != listing.slotNames.end()) name = found->second;
        }
        // "group" is 1-based: timeline group 0 is printed as 1. "slot" is null for anything but a
        // card.
        recordings.push_back({
            {"index", i},
            {"name", name},
            {"start", Time(entry.start, kJsonTimeFormat)},
            // A recording without frames has no end.
            {"end",
             entry.frames == 0 ? nlohmann::json(nullptr) : nlohmann::json(Time(entry.end, kJsonTimeFormat))},
            {"fps", info.Fps()},
            {"frames", entry.frames},
            {"resolution", ResolutionName(entry.resolution)},
            {"size_mib", entry.sizeMiB},
            {"lock", entry.lockFlags},
            {"locked", entry.Locked()},
            {"damaged", entry.Damaged()},
            {"group_key", info.GroupKey()},
            {"slot", listing.card ? nlohmann::json(info.KeptIndex()) : nlohmann::json(nullptr)},
            {"group", entry.group + 1},
        });
    }
    nlohmann::json groups = nlohmann::json::array();
    const auto& rows = listing.timeline.Groups();
    for (std::size_t g = 0; g < rows.size(); ++g) {
        const GroupRow& row = rows[g];
        // row.first is the timeline index of the group's first recording. The group's start and
        // damaged state are taken from that recording, while locked comes from the row's image
        // being kImageLocked.
        const TimelineEntry& first = line[static_cast<std::size_t>(row.first)];
        groups.push_back({
            {"group", g + 1},
            {"first", row.first},
            {"count", row.count},
            {"start", Time(first.shownStart, kJsonTimeFormat)},
            {"length", row.length},
            {"size", row.size},
            {"locked", row.image == Timeline::kImageLocked},
            {"damaged", first.Damaged()},
            {"resolution", row.resolution},
        });
    }
    // The output is one object with a "recordings" array and a "groups" array, indented by 2.
    std::printf("%s\n", nlohmann::json{{"recordings", recordings}, {"groups", groups}}.dump(2).c_str());
}

// The plain listing reads only the timeline. It labels each row with GridLabel and shows
// shownStart, whereas the JSON recordings carry start.
void PrintPlain(const Listing& listing) {
    const Timeline& timeline = listing.timeline;
    const auto& line = timeline.Entries();
    std::printf("%zu recordings\n", line.size());
    std::printf("%-6s %-9s %-19s %8s  %s\n", "index", "label", "start", "frames", "state");
    for (std::size_t i = 0; i < line.size(); ++i) {
        const TimelineEntry& entry = line[i];
        // Locked and damaged gives "locked,damaged", one flag alone gives just that word, and
        // neither gives an empty state.
        const std::string state = std::string(entry.Locked() ? "locked" : "") +
                                  (entry.Locked() && entry.Damaged() ? "," : "") +
                                  (entry.Damaged() ? "damaged" : "");
        std::printf("%-6zu %-9s %-19s %8u  %s\n", i, timeline.GridLabel(static_cast<int32_t>(i)).c_str(),
                    Time(entry.shownStart, kPlainTimeFormat).c_str(), entry.frames, state.c_str());
    }
    std::printf("\n%zu groups\n", timeline.Groups().size());
    std::printf("%-14s %-10s %-19s  %-9s %s\n", "ID", "Resolution", "StartTime", "Length", "Estimate Size");
    // Each group row's fields arrive as preformatted strings. Only the ID has the string-table
    // suffix text appended.
    for (const GroupRow& row : timeline.Groups())
        std::printf("%-14s %-10s %-19s  %-9s %s\n",
                    (row.id + std::string(StringTable::Text(row.idSuffixText))).c_str(),
                    row.resolution.c_str(), row.startTime.c_str(), row.length.c_str(), row.size.c_str());
}

// If no source could be opened, OpenSourceArguments' exit code is returned. If sources open but
// hold no video, the no-video message goes to stderr and the (empty) listing is still printed with
// kExitOk.
int List(const std::vector<std::string>& sources, bool json, const std::string& password) {
    YQCtrl control;
    SourceOpenResult opened;
    if (const int result = OpenSourceArguments(control, sources, password, &opened); result != kExitOk)
        return result;
    const bool card = control.IsCardSource();
    std::map<uint8_t, std::string> slotNames;
    // Slot names are keyed by KeptIndex. If two file entries share one, the later entry's name
    // wins.
    if (card)
        for (const DirFileEntry& entry : control.CardFileSystem().GetFileEntries())
            slotNames[entry.KeptIndex()] = entry.DisplayName();
    if (!opened.Opened())
        std::fprintf(stderr, "%s\n", std::string(StringTable::Text(kTextNoVideoData)).c_str());
    const Listing listing{control.Catalogue(), control.GetTimeline(), card, std::move(slotNames)};
    if (json)
        PrintJson(listing);
    else
        PrintPlain(listing);
    return kExitOk;
}

}  // namespace

void AddLsCommand(CLI::App& app, CommonOptions& common, int& exitCode) {
    auto* command = app.add_subcommand("ls", "list the recordings in catalogue order, and the group list");
    // Static, so the vector outlives this function for the callback that runs after parsing.
    static std::vector<std::string> sources;
    command->add_option("SOURCE", sources, "a card (block device or image), a folder, or recording files")
        ->required();
    // --json writes into common.json, which is shared with the other subcommands.
    command->add_flag("--json", common.json, "print JSON");
    command->callback([&common, &exitCode] { exitCode = List(sources, common.json, common.password); });
}

}  // namespace qrn::cli
