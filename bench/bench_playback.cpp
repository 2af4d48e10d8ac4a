// Playing a 60-second, 30-fps 1280x720 recording in real time with `qrn play --stats` (the real
// engine, the in-memory surface at 848x480, SDL's dummy sound device) at normal speed and at
// five times, against `ffmpeg -i REC -vf scale=848:480,format=bgra -f null -` decoding and
// scaling the same recording and against `mpv --no-config --vo=null --ao=null` playing it in
// real time. Each run reports the CPU seconds the process used, its peak resident memory and
// what `qrn play` counted (frames presented, A/V drift, the reader's wakeups). Also: the time
// from starting `qrn play` to its first frame with SDL's dummy sound driver against the same
// without any usable sound driver.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "RecordingWriter.h"
#include "SideDataMaker.h"
#include "TempDir.h"

extern char** environ;

namespace qrn::bench {
namespace {

constexpr int kSeconds = 60;
constexpr int kFps = 30;

struct Recording {
    test::TempDir dir;
    std::string path = dir.File("rec.avi");
    std::string error;

    explicit Recording(int seconds) {
        recsim::RecordingSpec spec;
        spec.seconds = seconds;
        spec.fps = kFps;
        recsim::SideDataMaker drive;
        recsim::RecordingWriter writer(spec, &drive);
        error = writer.Prepare();
        if (error.empty()) error = writer.WriteFile(path, 0);
    }
};

Recording& TheRecording() {
    static Recording recording(kSeconds);
    return recording;
}

// For the start-up figure: what matters is the first frame, not the playing.
Recording& ShortRecording() {
    static Recording recording(2);
    return recording;
}

int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct RunResult {
    bool ok = false;
    double cpuSeconds = 0;
    double peakRssMiB = 0;
    std::string out;
};

// Runs a program with its standard output in a file; CPU time and peak memory from wait4.
RunResult Run(const std::vector<std::string>& arguments, const std::string& outputFile) {
    RunResult result;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return result;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.peakRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::ifstream in(outputFile);
    result.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

void QrnPlay(benchmark::State& state) {
    Recording& recording = TheRecording();
    if (!recording.error.empty()) {
        state.SkipWithError(recording.error.c_str());
        return;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string speed = std::to_string(state.range(0));
    nlohmann::json stats;
    RunResult run;
    for (auto _ : state) {
        run = Run({QRN_BINARY, "play", recording.path, "--speed", speed, "--stats", "--json"},
                  recording.dir.File("stats.json"));
        stats = nlohmann::json::parse(run.out, nullptr, false);
        if (!run.ok || stats.is_discarded()) {
            state.SkipWithError("qrn play failed");
            return;
        }
        state.SetIterationTime(run.cpuSeconds);
    }
    state.counters["cpu_seconds"] = run.cpuSeconds;
    state.counters["media_seconds"] = kSeconds;
    state.counters["cpu_per_media_minute"] = run.cpuSeconds * 60.0 / kSeconds;
    state.counters["presented"] = stats["presented"].get<double>();
    state.counters["reader_skipped"] = stats["reader_skipped"].get<double>();
    state.counters["playback_skipped"] = stats["playback_skipped"].get<double>();
    state.counters["audio_chunks"] = stats["audio_chunks"].get<double>();
    state.counters["drift_median_ms"] = stats["drift_ms"]["median"].get<double>();
    state.counters["drift_min_ms"] = stats["drift_ms"]["min"].get<double>();
    state.counters["drift_max_ms"] = stats["drift_ms"]["max"].get<double>();
    state.counters["drift_median_abs_ms"] = stats["drift_ms"]["median_abs"].get<double>();
    state.counters["drift_max_abs_ms"] = stats["drift_ms"]["max_abs"].get<double>();
    state.counters["resyncs"] = stats["resyncs"].get<double>();
    state.counters["wall_seconds"] = stats["seconds"].get<double>();
    state.counters["peak_rss_mib"] = run.peakRssMiB;
    const double wakeups = stats["reader_wakeups"].get<double>();
    state.counters["reader_wakeups"] = wakeups;
    state.counters["reader_wakeups_per_second"] =
        stats["seconds"].get<double>() > 0 ? wakeups / stats["seconds"].get<double>() : 0;
}

void MpvNull(benchmark::State& state) {
    Recording& recording = TheRecording();
    if (!recording.error.empty()) {
        state.SkipWithError(recording.error.c_str());
        return;
    }
    RunResult run;
    for (auto _ : state) {
        run = Run({"mpv", "--no-config", "--vo=null", "--ao=null", "--really-quiet", recording.path},
                  recording.dir.File("mpv.out"));
        if (!run.ok) {
            state.SkipWithError("mpv failed (is it installed? scripts/setup)");
            return;
        }
        state.SetIterationTime(run.cpuSeconds);
    }
    state.counters["cpu_seconds"] = run.cpuSeconds;
    state.counters["cpu_per_media_minute"] = run.cpuSeconds * 60.0 / kSeconds;
}

// Arg 0: SDL's dummy sound driver; arg 1: no usable sound driver. The median over a few starts
// of the time from spawning `qrn play` to the first frame it hands to its video output.
void StartToFirstFrame(benchmark::State& state) {
    Recording& recording = ShortRecording();
    if (!recording.error.empty()) {
        state.SkipWithError(recording.error.c_str());
        return;
    }
    setenv("SDL_AUDIODRIVER", state.range(0) == 0 ? "dummy" : "qrn-no-such-driver", 1);
    constexpr int kStarts = 5;
    std::vector<double> delays;
    for (auto _ : state) {
        delays.clear();
        for (int i = 0; i < kStarts; ++i) {
            const int64_t spawned = SteadyNowNs();
            const RunResult run =
                Run({QRN_BINARY, "play", recording.path, "--seconds", "0.1", "--stats", "--json"},
                    recording.dir.File("start.json"));
            const nlohmann::json stats = nlohmann::json::parse(run.out, nullptr, false);
            if (!run.ok || stats.is_discarded() || stats["first_frame_ns"].get<int64_t>() <= 0) {
                state.SkipWithError("qrn play failed or showed no frame");
                setenv("SDL_AUDIODRIVER", "dummy", 1);
                return;
            }
            delays.push_back(static_cast<double>(stats["first_frame_ns"].get<int64_t>() - spawned) / 1e6);
        }
        std::sort(delays.begin(), delays.end());
        state.SetIterationTime(delays[delays.size() / 2] / 1e3);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    state.counters["first_frame_ms"] = delays[delays.size() / 2];
    state.counters["first_frame_min_ms"] = delays.front();
    state.counters["first_frame_max_ms"] = delays.back();
}

void FfmpegDecodeScale(benchmark::State& state) {
    Recording& recording = TheRecording();
    if (!recording.error.empty()) {
        state.SkipWithError(recording.error.c_str());
        return;
    }
    RunResult run;
    for (auto _ : state) {
        run = Run({"ffmpeg", "-nostdin", "-v", "error", "-i", recording.path, "-vf",
                   "scale=848:480,format=bgra", "-f", "null", "-"},
                  recording.dir.File("ffmpeg.out"));
        if (!run.ok) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(run.cpuSeconds);
    }
    state.counters["cpu_seconds"] = run.cpuSeconds;
    state.counters["frames"] = kSeconds * kFps;
    state.counters["cpu_per_frame"] = run.cpuSeconds / (kSeconds * kFps);
}

BENCHMARK(QrnPlay)->Arg(4)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(FfmpegDecodeScale)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(MpvNull)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(StartToFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace qrn::bench

BENCHMARK_MAIN();
