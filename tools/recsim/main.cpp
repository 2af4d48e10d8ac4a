// qrn-recsim: writes card images and recording files as the recorder writes them, for tests,
// benchmarks and the demo card.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "CardImageBuilder.h"
#include "RecordingWriter.h"
#include "SideDataMaker.h"

namespace {

// Turns a --resolution name into the picture size; any other text gives false, which
// ApplyRecordingOptions reports as a bad --resolution.
bool ParseResolution(const std::string& text, qrn::recsim::RecordingSpec* spec) {
    if (text == "720p") {
        spec->width = 1280, spec->height = 720;
    } else if (text == "vga") {
        spec->width = 640, spec->height = 480;
    } else if (text == "dual") {
        spec->width = 1280, spec->height = 480;
    } else {
        return false;
    }
    return true;
}

// Fills the spec's start fields from "YYYY-MM-DD HH:MM:SS"; the field widths stop sscanf from
// running one number into the next.
bool ParseStart(const std::string& text, qrn::recsim::RecordingSpec* spec) {
    // "YYYY-MM-DD HH:MM:SS"
    int year, month, day, hour, minute, second;
    char tail = 0;
    const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour,
                                   &minute, &second, &tail);
    // A seventh conversion means characters followed the seconds (caught by %c), so only exactly
    // six accepts the text; fewer means a field was missing or not a number.
    if (fields != 6) return false;
    spec->year = year, spec->month = month, spec->day = day;
    spec->hour = hour, spec->minute = minute, spec->second = second;
    return true;
}

// KIND:K, K counting recordings from 1.
bool ParseDamage(const std::string& text, std::map<int, qrn::recsim::RecordingDamage>* damage) {
    // The kind is everything before the first colon, so "power-loss:3" gives kind "power-loss" and
    // K 3.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string kind = text.substr(0, colon);
    int k = 0;
    char tail = 0;
    // Exactly one conversion is required: "3x" also fills tail and returns 2, and a K below 1
    // names no recording.
    if (std::sscanf(text.c_str() + colon + 1, "%d%c", &k, &tail) != 1 || k < 1) return false;
    using Damage = qrn::recsim::RecordingDamage;
    // Each kind name maps to a bool member of RecordingDamage; a new kind needs both a member
    // there and a row here.
    const std::pair<const char*, bool Damage::*> kinds[] = {{"power-loss", &Damage::powerLoss},
                                                            {"short-second", &Damage::shortSecond},
                                                            {"duplicate-index", &Damage::duplicateIndex},
                                                            {"misaligned-index", &Damage::misalignedIndex},
                                                            {"zero-header", &Damage::zeroHeader}};
    for (const auto& [name, flag] : kinds) {
        if (kind != name) continue;
        (*damage)[k - 1].*flag = true;
        return true;
    }
    return false;
}

// Options shared by the card's recordings and a recording file.
struct RecordingOptions {
    std::string resolution = "720p";
    std::string start;
    std::string groupKeys;
    // Negative means not given: ApplyRecordingOptions copies only values of 0 or more, leaving the
    // spec's own gap otherwise.
    int gap = -1;  // unset: starts a minute apart
};

// "1,0,1,0": one key (0..255) per recording.
bool ParseGroupKeys(const std::string& text, std::vector<uint8_t>* keys) {
    // Cleared first so the keys parsed here are not appended to ones already in the vector.
    keys->clear();
    std::stringstream in(text);
    for (std::string field; std::getline(in, field, ',');) {
        std::size_t used = 0;
        unsigned long key = 0;
        try {
            // Base 0 lets a key be written 12, 0x0c or 014 (octal); an empty field, as in "1,,0",
            // makes stoul throw.
            key = std::stoul(field, &used, 0);
        } catch (const std::exception&) {
            return false;
        }
        // used falls short of the field's length when text trails the number, as in "1x".
        if (used != field.size() || key > 255) return false;
        keys->push_back(static_cast<uint8_t>(key));
    }
    return !keys->empty();
}

// Registers the options both subcommands share, each binding to its own spec and RecordingOptions;
// resolution, start, gap and group keys land in RecordingOptions and reach the spec only through
// ApplyRecordingOptions.
void AddRecordingOptions(CLI::App* command, qrn::recsim::RecordingSpec* spec, RecordingOptions* options) {
    command
        ->add_option("--resolution", options->resolution,
                     "picture: 720p (1280x720), vga (640x480) or dual (two cameras, 1280x480)")
        ->check(CLI::IsMember({"720p", "vga", "dual"}))
        ->capture_default_str();
    command->add_option("--fps", spec->fps, "frames per second")
        ->check(CLI::IsMember({25, 30}))
        ->capture_default_str();
    command->add_option("--seconds", spec->seconds, "length of each recording in seconds")
        ->check(CLI::Range(1, 600))
        ->capture_default_str();
    command->add_option("--start", options->start,
                        "start of the first recording, \"YYYY-MM-DD HH:MM:SS\" (local time); "
                        "each next one a minute later");
    command
        ->add_option("--gap", options->gap,
                     "seconds from the end of one recording to the start of the next "
                     "(instead of starts a minute apart)")
        ->check(CLI::NonNegativeNumber);
    command->add_option("--group-keys", options->groupKeys,
                        "group key of each recording in turn, e.g. 1,0,1,0 (later ones: one key per four)");
}

// Copies the parsed RecordingOptions into the spec, so it must run after CLI11_PARSE; on the first
// bad value it prints why and returns false, which main turns into exit code 2.
bool ApplyRecordingOptions(const RecordingOptions& options, qrn::recsim::RecordingSpec* spec) {
    if (!ParseResolution(options.resolution, spec)) {
        std::fprintf(stderr, "qrn-recsim: bad --resolution %s\n", options.resolution.c_str());
        return false;
    }
    // An empty --start keeps whatever start time the spec already holds.
    if (!options.start.empty() && !ParseStart(options.start, spec)) {
        std::fprintf(stderr, "qrn-recsim: bad --start %s (want \"YYYY-MM-DD HH:MM:SS\")\n",
                     options.start.c_str());
        return false;
    }
    if (options.gap >= 0) spec->gapSeconds = options.gap;
    if (!options.groupKeys.empty() && !ParseGroupKeys(options.groupKeys, &spec->groupKeys)) {
        std::fprintf(stderr, "qrn-recsim: bad --group-keys %s (want keys 0..255 separated by ',')\n",
                     options.groupKeys.c_str());
        return false;
    }
    return true;
}

// Splits on every colon, so a NAME containing ':' gives more than five fields and is refused; an
// empty or non-numeric number field makes stoi or stoul throw, also refused.
bool ParseEntry(const std::string& text, qrn::recsim::TableEntrySpec* entry) {
    // SLOT:NAME:ATTR:CLUSTER:SIZE, numbers in decimal or 0x hexadecimal.
    std::vector<std::string> fields;
    std::stringstream in(text);
    for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
    if (fields.size() != 5) return false;
    try {
        entry->slot = std::stoi(fields[0], nullptr, 0);
        entry->name = fields[1];
        // Base 0 reads "0x20" and "32" as the same attribute value.
        entry->attribute = static_cast<uint8_t>(std::stoul(fields[2], nullptr, 0));
        entry->firstCluster = static_cast<uint32_t>(std::stoul(fields[3], nullptr, 0));
        entry->size = static_cast<uint32_t>(std::stoul(fields[4], nullptr, 0));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// For example "4=0x01,0x00" gives pair 4 with bytes 1 and 0; %i takes decimal, 0x hexadecimal or
// leading-0 octal, and bytes above 255 are refused.
bool ParseLockPair(const std::string& text, std::pair<int, std::array<uint8_t, 2>>* pair) {
    // PAIR=B0,B1
    unsigned index = 0, b0 = 0, b1 = 0;
    if (std::sscanf(text.c_str(), "%u=%i,%i", &index, &b0, &b1) != 3 || b0 > 255 || b1 > 255) return false;
    *pair = {static_cast<int>(index), {static_cast<uint8_t>(b0), static_cast<uint8_t>(b1)}};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"qrn-recsim - writes recorder card images and recording files"};
    // Exactly one of the card and file subcommands must be named.
    app.require_subcommand(1);

    qrn::recsim::CardImageSpec spec;
    std::string output;
    std::vector<std::string> entries, locks;
    // These three are parsed into locals and copied into the spec only when the option was given,
    // so an explicit 0 differs from leaving the option out, which keeps the spec's own value.
    uint32_t garbageTable = 0, garbageLockMap = 0, recordingFatSize = 0;
    auto* card = app.add_subcommand("card", "write a card image (sparse)");
    card->add_option("OUTPUT", output, "image file to write")->required();
    card->add_option("--sectors", spec.sectors, "card size in 512-byte sectors")->capture_default_str();
    card->add_flag("--mbr", spec.masterBootRecord, "sector 0 is a master boot record");
    card->add_option("--recording-sector-size", spec.recordingBytesPerSector,
                     "bytes per sector of the recording partition");
    card->add_flag("--zero-sector0", spec.zeroSector0, "zero sector 0");
    card->add_flag("--zero-recording-boot", spec.zeroRecordingBootRecord, "zero the recording boot record");
    card->add_flag("--break-recording-signature", spec.breakRecordingSignature,
                   "spoil the recording boot record's signature");
    card->add_option("--first-label", spec.firstLabel, "volume label of the first partition");
    auto* fatOption = card->add_option("--recording-fat-size", recordingFatSize,
                                       "FAT size field of the recording partition");
    card->add_flag("--unformatted", spec.unformatted, "leave the card all zero");
    auto* tableOption =
        card->add_option("--garbage-table", garbageTable, "fill the table with random bytes (seed)");
    auto* lockOption =
        card->add_option("--garbage-lockmap", garbageLockMap, "fill the lock map with random bytes (seed)");
    card->add_option("--entry", entries, "table entry SLOT:NAME:ATTR:CLUSTER:SIZE (repeatable)");
    card->add_option("--clear-slot", spec.clearSlots, "zero a table slot (repeatable)");
    card->add_option("--lock", locks, "lock map pair PAIR=B0,B1 (repeatable)");
    card->add_option("--recordings", spec.recordings,
                     "write N whole recordings into the first N table entries");
    RecordingOptions cardRecording;
    AddRecordingOptions(card, &spec.recording, &cardRecording);
    std::vector<std::string> damages;
    card->add_option("--damage", damages,
                     "damage recording K (1 = the first): power-loss:K, short-second:K, duplicate-index:K, "
                     "misaligned-index:K or zero-header:K (repeatable)");
    card->add_flag("--gps-log", spec.gpsLog, "write the recorder's GPS log into a spare table entry");
    card->add_option("--truncate", spec.truncateTo, "cut the image to this many bytes");

    qrn::recsim::RecordingSpec fileSpec;
    std::string fileOutput;
    RecordingOptions fileRecording;
    auto* file = app.add_subcommand("file", "write one recording file (AVI with the side-data chunks)");
    file->add_option("OUTPUT", fileOutput, "AVI file to write")->required();
    AddRecordingOptions(file, &fileSpec, &fileRecording);
    int fileNumber = 1;
    file->add_option("--number", fileNumber,
                     "write recording K of a drive (1 = the first): its start time and key follow K")
        ->check(CLI::Range(1, 10000))
        ->capture_default_str();

    // On a parse error, a failed check or --help this returns from main with CLI11's exit code, so
    // the code below runs only after a successful parse.
    CLI11_PARSE(app, argc, argv);

    // The file subcommand is handled entirely here; the card's options are never applied on this
    // path.
    if (*file) {
        if (!ApplyRecordingOptions(fileRecording, &fileSpec)) return 2;
        qrn::recsim::SideDataMaker drive;
        qrn::recsim::RecordingWriter writer(fileSpec, &drive);
        // --number counts from 1, WriteFile from 0, so --number 1 writes recording index 0.
        const std::string error = writer.WriteFile(fileOutput, fileNumber - 1);
        // An empty string from the writer means success; anything else is the message, printed
        // with exit code 1 for a failed write, as opposed to 2 for bad arguments.
        if (!error.empty()) {
            std::fprintf(stderr, "qrn-recsim: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    if (!ApplyRecordingOptions(cardRecording, &spec.recording)) return 2;
    // Damage specs are checked only for the card subcommand; one bad --damage stops the run before
    // anything is written.
    for (const std::string& text : damages) {
        if (!ParseDamage(text, &spec.damage)) {
            std::fprintf(stderr, "qrn-recsim: bad --damage %s\n", text.c_str());
            return 2;
        }
    }

    // An option object converts to true only when that option appeared on the command line.
    if (*fatOption) spec.recordingFatSize = recordingFatSize;
    if (*tableOption) spec.garbageTableSeed = garbageTable;
    if (*lockOption) spec.garbageLockMapSeed = garbageLockMap;
    for (const std::string& text : entries) {
        qrn::recsim::TableEntrySpec entry;
        if (!ParseEntry(text, &entry)) {
            std::fprintf(stderr, "qrn-recsim: bad --entry %s\n", text.c_str());
            return 2;
        }
        spec.entries.push_back(entry);
    }
    for (const std::string& text : locks) {
        std::pair<int, std::array<uint8_t, 2>> pair;
        if (!ParseLockPair(text, &pair)) {
            std::fprintf(stderr, "qrn-recsim: bad --lock %s\n", text.c_str());
            return 2;
        }
        spec.lockPairs.push_back(pair);
    }
    // All arguments are now checked; BuildCardImage writes OUTPUT and returns an empty string on
    // success or the error text.
    const std::string error = qrn::recsim::BuildCardImage(output, spec);
    if (!error.empty()) {
        std::fprintf(stderr, "qrn-recsim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
