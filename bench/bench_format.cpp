// Formatting a 16 GiB card image for the recorder: bytes written against the least the
// layout needs, and wall time against plain pwrite calls of those same least bytes.
//
// The least a format can write is: the first partition's template, the recording
// partition's reserved sectors, its FATs, its root cluster (which holds the table), the two
// firmware slot headers and the first sector of every preallocated recording. It is taken
// from the formatted card itself (its recording boot record and table), so that a layout
// change in the formatter moves the minimum with it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TempDir.h"
#include "base/LittleEndian.h"
#include "maintenance/CDiskSystem.h"
#include "maintenance/FirstPartitionTemplate.h"
#include "platform/DriveList.h"
#include "storage/BootRecord.h"
#include "storage/CardLayout.h"

namespace qrn::bench {
namespace {

constexpr int64_t kCardSectors = 0x2000000;  // 16 GiB
constexpr uint32_t kWriteChunk = 32768;

struct Region {
    int64_t address;
    uint64_t bytes;
};

// An empty sparse image of the card's size: truncating to 0 first drops every block the
// previous format wrote.
bool RecreateImage(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, kCardSectors * kSectorSize) == 0;
    ::close(fd);
    return ok;
}

bool ReadExact(int fd, int64_t address, void* data, std::size_t bytes) {
    return ::pread(fd, data, bytes, address) == static_cast<ssize_t>(bytes);
}

// Reads the formatted layout back and lists the regions a format cannot avoid writing.
bool LeastRegions(const std::string& path, std::size_t templateBytes, std::vector<Region>* regions,
                  std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open the formatted image";
        return false;
    }
    uint8_t record[kSectorSize];
    std::vector<uint8_t> table(kFileTableBytes);
    bool ok = ReadExact(fd, VBR_START_ADDR, record, sizeof record);
    const uint64_t reserved = GetLE16(record + boot::kReservedSectors);
    const uint64_t fats = record[boot::kNumberOfFats];
    const uint64_t fatSize = GetLE32(record + boot::kFatSize32);
    const uint64_t clusterSectors = record[boot::kSectorsPerCluster];
    const int64_t dataAddress =
        VBR_START_ADDR + static_cast<int64_t>((reserved + fats * fatSize) * kSectorSize);
    ok = ok && ReadExact(fd, dataAddress, table.data(), table.size());
    ::close(fd);
    if (!ok || clusterSectors == 0 || fatSize == 0) {
        *error = "the formatted image has no readable recording partition";
        return false;
    }
    regions->clear();
    regions->push_back({0, templateBytes});
    regions->push_back({VBR_START_ADDR, reserved * kSectorSize});
    regions->push_back(
        {VBR_START_ADDR + static_cast<int64_t>(reserved * kSectorSize), fats * fatSize * kSectorSize});
    regions->push_back({dataAddress, clusterSectors * kSectorSize});
    regions->push_back({kFirmwareSlot1Addr, kSectorSize});
    regions->push_back({kFirmwareSlot2Addr, kSectorSize});
    for (uint32_t slot = 0; slot < kFileTableEntries; ++slot) {
        const uint8_t* entry = table.data() + slot * kDirEntryBytes;
        if (entry[0] == 0) break;
        if ((entry[11] & kAttrArchive) == 0) continue;
        const uint32_t cluster = (static_cast<uint32_t>(GetLE16(entry + 20)) << 16) | GetLE16(entry + 26);
        regions->push_back(
            {dataAddress + (static_cast<int64_t>(cluster) - 2) * kCardClusterBytes, kSectorSize});
    }
    if (regions->size() == 6) {
        *error = "the formatted image has no preallocated recordings";
        return false;
    }
    return true;
}

uint64_t TotalBytes(const std::vector<Region>& regions) {
    uint64_t total = 0;
    for (const Region& region : regions) total += region.bytes;
    return total;
}

struct Card {
    Card() : path(scratch.File("card16g.img")) {
        if (!RecreateImage(path))
            error = "cannot make the card image";
        else if (platform::DriveList::Instance().AddImage(path, &error) < 0 && error.empty())
            error = "cannot register the card image";
    }
    test::TempDir scratch;
    std::string path;
    std::string error;
    std::vector<uint8_t> firstPartition = FirstPartitionTemplate();
};

Card& TheCard() {
    static Card card;
    return card;
}

void FormatCard16GiB(benchmark::State& state) {
    Card& card = TheCard();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    uint64_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool recreated = RecreateImage(card.path);
        state.ResumeTiming();
        if (!recreated) {
            state.SkipWithError("cannot recreate the card image");
            return;
        }
        CDiskSystem formatter;
        int code = -1;
        if (!formatter.FormatCard(card.path, card.firstPartition.data(), card.firstPartition.size(), {},
                                  &code) ||
            code != 0) {
            state.SkipWithError("the format failed");
            return;
        }
        written += formatter.DeviceBytesWritten();
    }
    std::vector<Region> least;
    std::string error;
    if (!LeastRegions(card.path, card.firstPartition.size(), &least, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double iterations = static_cast<double>(state.iterations());
    const double minimum = static_cast<double>(TotalBytes(least));
    const double perFormat = iterations > 0 ? static_cast<double>(written) / iterations : 0;
    state.counters["bytes_written"] = perFormat;
    state.counters["minimum_bytes"] = minimum;
    state.counters["written_over_minimum"] = minimum > 0 ? perFormat / minimum : 0;
    state.counters["recordings"] = static_cast<double>(least.size() - 6);
}

// The floor for the wall time: the least regions written with plain pwrite calls of at most
// 32 KiB (the formatter's FAT chunk), then one fsync, on the same freshly recreated image.
void PlainLeastWrite(benchmark::State& state) {
    Card& card = TheCard();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    // The regions come from one real format of this image.
    std::vector<Region> least;
    {
        std::string error;
        CDiskSystem formatter;
        int code = -1;
        if (!RecreateImage(card.path) ||
            !formatter.FormatCard(card.path, card.firstPartition.data(), card.firstPartition.size(), {},
                                  &code) ||
            code != 0 || !LeastRegions(card.path, card.firstPartition.size(), &least, &error)) {
            state.SkipWithError(error.empty() ? "the format failed" : error.c_str());
            return;
        }
    }
    const std::vector<uint8_t> chunk(kWriteChunk, 0x5A);
    for (auto _ : state) {
        state.PauseTiming();
        const bool recreated = RecreateImage(card.path);
        state.ResumeTiming();
        const int fd = recreated ? ::open(card.path.c_str(), O_RDWR | O_CLOEXEC) : -1;
        if (fd < 0) {
            state.SkipWithError("cannot recreate the card image");
            return;
        }
        bool ok = true;
        for (const Region& region : least) {
            for (uint64_t done = 0; ok && done < region.bytes; done += kWriteChunk) {
                const std::size_t count =
                    static_cast<std::size_t>(std::min<uint64_t>(kWriteChunk, region.bytes - done));
                ok = ::pwrite(fd, chunk.data(), count, region.address + static_cast<int64_t>(done)) ==
                     static_cast<ssize_t>(count);
            }
        }
        ok = ok && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) {
            state.SkipWithError("a pwrite failed");
            return;
        }
    }
    state.counters["bytes_written"] = static_cast<double>(TotalBytes(least));
}

BENCHMARK(FormatCard16GiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainLeastWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qrn::bench

BENCHMARK_MAIN();
