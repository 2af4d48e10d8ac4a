// Repairing a cut-off recording that fills its card region (the job as the window starts it:
// the job list loaded, the chunk walk, the index and the counts written) against one plain
// sequential read of the same bytes, from the region's first byte to the end of the index
// the repair writes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "CardImageBuilder.h"
#include "JobEndNotifier.h"
#include "TempDir.h"
#include "base/LittleEndian.h"
#include "base/Notification.h"
#include "jobs/CSourceBoxCtx.h"
#include "platform/DriveList.h"
#include "storage/QDiskSystem.h"

namespace qrn::bench {
namespace {

// A card of one region, so that nothing but the recording is there to read.
constexpr int64_t kOneRegionSectors = 0x80400;

struct Card {
    test::TempDir dir;
    std::string path = dir.File("card.img");
    std::string error;
    int drive = -1;
    int seconds = 0;
    int64_t regionStart = 0;

    Card() {
        // As long as the region holds: 720p at 30 fps, cut off by power loss.
        for (seconds = 200; seconds >= 60; seconds -= 20) {
            recsim::CardImageSpec spec;
            spec.sectors = kOneRegionSectors;
            spec.recordings = 1;
            spec.recording.seconds = seconds;
            spec.damage[0].powerLoss = true;
            error = recsim::BuildCardImage(path, spec);
            if (error.empty()) break;
        }
        if (!error.empty()) return;
        drive = platform::DriveList::Instance().AddImage(path);
        QDiskSystem volume;
        if (volume.Init(path) != 0) {
            error = "the card does not attach";
            return;
        }
        regionStart = volume.GetFileEntries().at(0).ExtentStart(volume.TableAddress());
        volume.CloseAll();
    }

    // From the region's first byte to the end of the index at M + 500 (after a repair).
    int64_t RepairedBytes() const {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        uint8_t sector[512];
        int64_t bytes = 0;
        if (::pread(fd, sector, sizeof sector, regionStart) == 512) {
            const uint32_t movieListSize = GetLE32(sector + 504);
            if (::pread(fd, sector, sizeof sector, regionStart + movieListSize + 500) == 512)
                bytes = int64_t{movieListSize} + 516 + GetLE32(sector + 12);
        }
        ::close(fd);
        return bytes;
    }
};

Card& TheCard() {
    static Card card;
    return card;
}

// Repairs the card's first recording (table slot 0) on the worker; true when the job ended well.
bool RepairFirstRecording(const Card& card, CSourceBoxCtx& worker, JobEndNotifier& notifier) {
    worker.SetCardDrive(card.drive);
    worker.SetGroupJob({JobGroup{}}, AVI_EVENT_REPAIR_BY_GROUP);
    const bool repaired = worker.Start() && notifier.Wait();
    worker.Stop(-1);
    return repaired;
}

void RepairCutOffRecording(benchmark::State& state) {
    Card& card = TheCard();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    JobEndNotifier notifier;
    CSourceBoxCtx worker(&notifier);
    uint32_t frames = 0;
    for (auto _ : state) {
        if (!RepairFirstRecording(card, worker, notifier)) {
            state.SkipWithError("the repair failed");
            return;
        }
        frames = worker.Recordings().at(0).TotalFrames();
    }
    state.SetBytesProcessed(state.iterations() * card.RepairedBytes());
    state.counters["frames"] = frames;
    state.counters["seconds"] = card.seconds;
}

void PlainSequentialRead(benchmark::State& state) {
    Card& card = TheCard();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    // The byte range a repair covers; repaired once here so that the index is there to count.
    JobEndNotifier notifier;
    CSourceBoxCtx worker(&notifier);
    if (!RepairFirstRecording(card, worker, notifier)) {
        state.SkipWithError("the repair failed");
        return;
    }
    const int64_t bytes = card.RepairedBytes();
    const int fd = ::open(card.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> block(1 << 20);
    for (auto _ : state) {
        for (int64_t done = 0; done < bytes;) {
            const auto want = static_cast<std::size_t>(std::min<int64_t>(block.size(), bytes - done));
            const ssize_t got = ::pread(fd, block.data(), want, card.regionStart + done);
            if (got <= 0) break;
            done += got;
        }
        benchmark::DoNotOptimize(block.data());
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * bytes);
}

BENCHMARK(RepairCutOffRecording)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainSequentialRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qrn::bench

BENCHMARK_MAIN();
