// Backing a group of card recordings up to an AVI file through the card job worker, against
// the plain work it stands for:
// - copying (no split): the worker's throughput over the recordings' used bytes against a
//   plain read + write loop of the same byte ranges of the card image, in 1 MiB blocks, into
//   the same folder ("cat" of the recordings);
// - a two-channel group cut to its left camera: the worker's time per frame against
//   `ffmpeg -i IN.avi -vf crop=640:480:0:0 -c:v mjpeg -q:v 1 -f null -` on a recording file of
//   as many frames of the same kind, made by the simulator.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "CardImageBuilder.h"
#include "JobEndNotifier.h"
#include "RecordingWriter.h"
#include "SideDataMaker.h"
#include "TempDir.h"
#include "base/LittleEndian.h"
#include "base/Notification.h"
#include "jobs/CSourceBoxCtx.h"
#include "platform/DriveList.h"
#include "storage/QDiskSystem.h"

namespace qrn::bench {
namespace {

struct ByteRange {
    int64_t at = 0;
    int64_t bytes = 0;
};

// A card of simulated recordings on the drive list, and the byte ranges its recordings use
// (header, chunks and index).
struct BenchCard {
    test::TempDir dir;
    std::string image = dir.File("card.img");
    std::string error;
    int drive = -1;
    int recordings = 0;
    std::vector<ByteRange> used;
    int64_t usedBytes = 0;
    uint32_t frames = 0;

    BenchCard(int count, int width, int height, int seconds) : recordings(count) {
        recsim::CardImageSpec spec;
        spec.recordings = count;
        spec.recording.width = width;
        spec.recording.height = height;
        spec.recording.seconds = seconds;
        error = recsim::BuildCardImage(image, spec);
        if (!error.empty()) return;
        drive = platform::DriveList::Instance().AddImage(image, &error);
        if (drive < 0) return;
        QDiskSystem disk;
        if (disk.Init(image) != 0) {
            error = "the card does not open";
            return;
        }
        const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
        for (const DirFileEntry& entry : disk.GetFileEntries()) {
            if (static_cast<int>(used.size()) == count) break;
            const int64_t start = entry.ExtentStart(disk.TableAddress());
            uint8_t header[512], index[512];
            if (::pread(fd, header, sizeof header, start) != 512) break;
            const int64_t indexAt = start + 500 + GetLE32(header + 504);
            if (::pread(fd, index, sizeof index, indexAt) != 512) break;
            used.push_back({start, indexAt + 16 + GetLE32(index + 12) - start});
            usedBytes += used.back().bytes;
            frames += GetLE32(header + 48);
        }
        ::close(fd);
        disk.CloseAll();
        if (static_cast<int>(used.size()) != count) error = "the recordings cannot be found";
    }
};

// The worker as the facade keeps it: one for the run, its buffers kept from job to job.
struct BenchWorker {
    JobEndNotifier notifier;
    CSourceBoxCtx worker{&notifier};
};

// Runs one backup of the card's recordings as one group; false when it did not end as done.
bool Backup(BenchWorker& bench, const BenchCard& card, const std::string& base, int splitMode) {
    JobEndNotifier& notifier = bench.notifier;
    CSourceBoxCtx& worker = bench.worker;
    worker.SetCardDrive(card.drive);
    JobGroup group;
    group.take = card.recordings;
    group.outputPath = base;
    worker.SetGroupJob({group}, AVI_EVENT_RECORD_BY_GROUP);
    worker.SetSplitMode(splitMode);
    if (!worker.Start()) return false;
    const bool done = notifier.Wait();
    worker.Stop(-1);
    return done;
}

void RemoveOutputs(const test::TempDir& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.path().extension() == ".avi" || entry.path().extension() == ".raw")
            std::filesystem::remove(entry.path());
}

// Backs the card's group up once per iteration into a fresh folder, the files removed
// outside the timing. False (the benchmark marked) when a backup failed.
bool RunBackups(benchmark::State& state, BenchCard& card, const std::string& name, int splitMode) {
    test::TempDir out;
    BenchWorker worker;
    for (auto _ : state) {
        if (!Backup(worker, card, out.File(name), splitMode)) {
            state.SkipWithError("the backup failed");
            return false;
        }
        state.PauseTiming();
        RemoveOutputs(out);
        state.ResumeTiming();
    }
    return true;
}

// Four 720p recordings of 15 s at 30 fps (1800 frames, about 37 MB of chunks).
BenchCard& CopyCard() {
    static BenchCard card(4, 1280, 720, 15);
    return card;
}

void BackupCopy(benchmark::State& state) {
    BenchCard& card = CopyCard();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    if (!RunBackups(state, card, "copy", CSourceBoxCtx::kSplitNone)) return;
    state.SetBytesProcessed(state.iterations() * card.usedBytes);
    state.counters["frames"] = card.frames;
}

void PlainCopyOfUsedBytes(benchmark::State& state) {
    BenchCard& card = CopyCard();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    test::TempDir out;
    std::vector<uint8_t> block(1 << 20);
    for (auto _ : state) {
        const int in = ::open(card.image.c_str(), O_RDONLY | O_CLOEXEC);
        const int fd = ::open(out.File("copy.raw").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = in >= 0 && fd >= 0;
        for (const ByteRange& range : card.used) {
            for (int64_t done = 0; ok && done < range.bytes;) {
                const auto want = static_cast<size_t>(std::min<int64_t>(range.bytes - done, block.size()));
                ok = ::pread(in, block.data(), want, range.at + done) == static_cast<ssize_t>(want) &&
                     ::write(fd, block.data(), want) == static_cast<ssize_t>(want);
                done += static_cast<int64_t>(want);
            }
        }
        if (in >= 0) ::close(in);
        if (fd >= 0) ::close(fd);
        if (!ok) {
            state.SkipWithError("the copy failed");
            return;
        }
        state.PauseTiming();
        RemoveOutputs(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * card.usedBytes);
}

// Two two-channel recordings of 3 s at 30 fps: 180 frames of 1280x480.
constexpr int kSplitSeconds = 3;
BenchCard& SplitCard() {
    static BenchCard card(2, 1280, 480, kSplitSeconds);
    return card;
}

void PerFrame(benchmark::State& state, uint32_t frames) {
    state.counters["frames"] = frames;
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * frames),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BackupSplitLeft(benchmark::State& state) {
    BenchCard& card = SplitCard();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    if (!RunBackups(state, card, "left", CSourceBoxCtx::kSplitLeft)) return;
    PerFrame(state, card.frames);
}

void FfmpegCropEncode(benchmark::State& state) {
    // A recording file with as many two-channel frames as the card's group.
    test::TempDir dir;
    const std::string file = dir.File("dual.avi");
    recsim::RecordingSpec spec;
    spec.width = 1280;
    spec.height = 480;
    spec.seconds = kSplitSeconds * SplitCard().recordings;
    recsim::SideDataMaker drive;
    recsim::RecordingWriter writer(spec, &drive);
    std::string error = writer.Prepare();
    recsim::RecordingSummary summary;
    if (error.empty()) error = writer.WriteFile(file, 0, &summary);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string command = "ffmpeg -nostdin -v error -i " + file +
                                " -vf crop=640:480:0:0 -c:v mjpeg -q:v 1 -f null - >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    PerFrame(state, summary.frames);
}

BENCHMARK(BackupCopy)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(PlainCopyOfUsedBytes)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BackupSplitLeft)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(FfmpegCropEncode)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
}  // namespace qrn::bench

BENCHMARK_MAIN();
