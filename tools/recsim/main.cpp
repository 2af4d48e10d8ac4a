// qrn-recsim: writes card images as the recorder writes its cards, for tests, benchmarks and
// the demo card.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <sstream>

#include "CardImageBuilder.h"

namespace {

bool ParseEntry(const std::string& text, qrn::recsim::TableEntrySpec* entry) {
    // SLOT:NAME:ATTR:CLUSTER:SIZE, numbers in decimal or 0x hexadecimal.
    std::vector<std::string> fields;
    std::stringstream in(text);
    for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
    if (fields.size() != 5) return false;
    try {
        entry->slot = std::stoi(fields[0], nullptr, 0);
        entry->name = fields[1];
        entry->attribute = static_cast<uint8_t>(std::stoul(fields[2], nullptr, 0));
        entry->firstCluster = static_cast<uint32_t>(std::stoul(fields[3], nullptr, 0));
        entry->size = static_cast<uint32_t>(std::stoul(fields[4], nullptr, 0));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool ParseLockPair(const std::string& text, std::pair<int, std::array<uint8_t, 2>>* pair) {
    // PAIR=B0,B1
    unsigned index = 0, b0 = 0, b1 = 0;
    if (std::sscanf(text.c_str(), "%u=%i,%i", &index, &b0, &b1) != 3 || b0 > 255 || b1 > 255) return false;
    *pair = {static_cast<int>(index), {static_cast<uint8_t>(b0), static_cast<uint8_t>(b1)}};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"qrn-recsim - writes recorder card images"};
    app.require_subcommand(1);

    qrn::recsim::CardImageSpec spec;
    std::string output;
    std::vector<std::string> entries, locks;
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
    auto* fatOption = card->add_option("--recording-fat-size", recordingFatSize, "FAT size field of the recording partition");
    card->add_flag("--unformatted", spec.unformatted, "leave the card all zero");
    auto* tableOption = card->add_option("--garbage-table", garbageTable, "fill the table with random bytes (seed)");
    auto* lockOption = card->add_option("--garbage-lockmap", garbageLockMap, "fill the lock map with random bytes (seed)");
    card->add_option("--entry", entries, "table entry SLOT:NAME:ATTR:CLUSTER:SIZE (repeatable)");
    card->add_option("--clear-slot", spec.clearSlots, "zero a table slot (repeatable)");
    card->add_option("--lock", locks, "lock map pair PAIR=B0,B1 (repeatable)");
    card->add_option("--recordings", spec.recordings, "write the first sectors of the first N recordings");
    card->add_option("--fps", spec.recording.fps, "frame rate of the recordings");
    card->add_option("--truncate", spec.truncateTo, "cut the image to this many bytes");

    CLI11_PARSE(app, argc, argv);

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
    const std::string error = qrn::recsim::BuildCardImage(output, spec);
    if (!error.empty()) {
        std::fprintf(stderr, "qrn-recsim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
