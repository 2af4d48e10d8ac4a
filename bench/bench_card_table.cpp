// Loading a card's recording table and lock map, then opening every recording and reading
// the start of its header, against plain positioned reads of the same sectors.
//
// The card is attached once with Init; each iteration then reloads through the attached
// reader (LoadMBR, LoadVBR, IsYQDisk, LoadFileEntry) so that the figure is the table load and
// the opens, not the start of the card watchdog thread (which keeps running in the
// background and probes with its own handle every 1.6 s).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CardImageBuilder.h"
#include "TempDir.h"
#include "platform/DriveList.h"
#include "storage/CardLayout.h"
#include "storage/QDiskFileIO.h"
#include "storage/QDiskSystem.h"

namespace qrn::bench {
namespace {

constexpr int64_t kCardSectors = 0x1E00000;  // 15 GiB: the formatter preallocates 118 recordings
constexpr uint32_t kHeaderRead = 16;         // two small reads inside each recording's first sector

struct Card {
    Card();
    test::TempDir scratch;
    std::string path;
    std::string error;
    // Every sector read of one reload and opening pass, in the reader's order: sector 0 (the
    // master boot record check), sector 0 again (the first boot record), the recording boot
    // record, the table, the lock map, then each recording's first sector.
    struct Read {
        int64_t address;
        uint32_t bytes;
    };
    std::vector<Read> reads;
    std::size_t entries = 0;
};

Card::Card() : path(scratch.File("card.img")) {
    recsim::CardImageSpec spec;
    spec.sectors = kCardSectors;
    spec.recordings = 255;       // every preallocated file gets a recording
    spec.recording.seconds = 1;  // only their first sectors are read here
    error = recsim::BuildCardImage(path, spec);
    if (!error.empty()) return;
    if (platform::DriveList::Instance().AddImage(path, &error) < 0) return;
    QDiskSystem system;
    if (system.Init(path) != 0) {
        error = "the card does not attach";
        return;
    }
    const int64_t table = system.TableAddress();
    reads = {{0, kSectorSize},
             {0, kSectorSize},
             {VBR_START_ADDR, kSectorSize},
             {table, kFileTableBytes},
             {table + kLockMapOffset, kLockMapBytes}};
    const auto loaded = system.GetFileEntries();
    for (const DirFileEntry& entry : loaded) reads.push_back({entry.ExtentStart(table), kSectorSize});
    entries = loaded.size();
    system.CloseAll();
    if (entries == 0) error = "the card has no recordings";
}

Card& TheCard() {
    static Card card;
    return card;
}

void TableLoadAndOpen(benchmark::State& state) {
    Card& card = TheCard();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    QDiskSystem system;
    if (system.Init(card.path) != 0) {
        state.SkipWithError("the card does not attach");
        return;
    }
    std::vector<std::unique_ptr<QDiskFileIO>> files;
    files.reserve(card.entries);
    for (std::size_t i = 0; i < card.entries; ++i) files.push_back(std::make_unique<QDiskFileIO>(&system));

    auto fileReads = [&files] {
        uint64_t sum = 0;
        for (const auto& file : files) sum += file->DeviceReadCount();
        return sum;
    };
    const uint64_t tableReadsBefore = system.DeviceReadCount();
    const uint64_t fileReadsBefore = fileReads();
    std::array<uint8_t, 2 * kHeaderRead> header{};
    bool failed = false;

    for (auto _ : state) {
        if (system.LoadMBR() != 0 || system.LoadVBR() != 0 || !system.IsYQDisk() ||
            system.LoadFileEntry() != 0) {
            failed = true;
            break;
        }
        const std::vector<DirFileEntry> entries = system.GetFileEntries();
        if (entries.size() != files.size()) {
            failed = true;
            break;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            QDiskFileIO& file = *files[i];
            if (file.Open(entries[i].CatalogueName(), "r") == nullptr ||
                file.Read(header.data(), kHeaderRead) != kHeaderRead ||
                file.Read(header.data() + kHeaderRead, kHeaderRead) != kHeaderRead) {
                failed = true;
                break;
            }
            benchmark::DoNotOptimize(header);
            file.Close();
        }
        if (failed) break;
    }
    if (failed) {
        system.CloseAll();
        state.SkipWithError("a table load or an open failed");
        return;
    }
    if (std::memcmp(header.data(), "RIFF", 4) != 0)
        state.SkipWithError("the last header read is not a recording");

    const double tableReads = static_cast<double>(system.DeviceReadCount() - tableReadsBefore);
    const double entryReads = static_cast<double>(fileReads() - fileReadsBefore);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["device_reads"] =
        benchmark::Counter(tableReads + entryReads, benchmark::Counter::kAvgIterations);
    state.counters["table_load_reads"] = benchmark::Counter(tableReads, benchmark::Counter::kAvgIterations);
    state.counters["reads_per_entry"] = iterations > 0 ? entryReads / (iterations * files.size()) : 0;
    state.counters["entries"] = static_cast<double>(files.size());
    system.CloseAll();
}

// The floor: one descriptor and one pread per sector run the reader asks for.
void PlainPread(benchmark::State& state) {
    Card& card = TheCard();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    const int fd = ::open(card.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open the card image");
        return;
    }
    std::vector<uint8_t> buffer(kFileTableBytes);
    std::array<uint8_t, 2 * kHeaderRead> header{};
    bool failed = false;
    for (auto _ : state) {
        for (const Card::Read& read : card.reads) {
            if (::pread(fd, buffer.data(), read.bytes, read.address) != static_cast<ssize_t>(read.bytes)) {
                failed = true;
                break;
            }
            std::memcpy(header.data(), buffer.data(), header.size());
            benchmark::DoNotOptimize(header);
        }
        if (failed) break;
    }
    ::close(fd);
    if (failed) {
        state.SkipWithError("a pread failed");
        return;
    }
    state.counters["device_reads"] = static_cast<double>(card.reads.size());
    state.counters["entries"] = static_cast<double>(card.entries);
}

BENCHMARK(TableLoadAndOpen)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PlainPread)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace qrn::bench

BENCHMARK_MAIN();
