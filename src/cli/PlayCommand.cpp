// qrn play: plays a source without a window through the real engine in real time, with the
// in-memory video surface and the SDL sound device (silent or captured as SDL_AUDIODRIVER
// says), and prints the playback statistics.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/QueueNotifySink.h"
#include "cli/ExitCode.h"
#include "cli/RecordingCommands.h"
#include "cli/SourceArgument.h"
#include "control/YQCtrl.h"
#include "playback/video/MemoryVideoSurface.h"

namespace qrn::cli {
namespace {

// speed is the PlayCtrl speed index. fromFrame 0 starts the first recording from its beginning.
struct PlayOptions {
    std::vector<std::string> sources;
    int speed = PlayCtrl::kNormalSpeed;
    double seconds = 0;  // 0: to the end of the playlist
    int fromFrame = 0;
    bool stats = false;
    bool json = false;
};

// All figures are in milliseconds, as the JSON key drift_ms says. The abs figures measure distance
// from zero regardless of sign.
struct DriftFigures {
    int32_t min = 0;
    int32_t median = 0;
    int32_t max = 0;
    int32_t medianAbs = 0;  // of the magnitudes
    int32_t maxAbs = 0;
};

DriftFigures Drift(const PlayCtrl::Statistics& statistics) {
    // driftCount can exceed the stored samples, so at most kMaxDrift are read.
    const uint32_t count = std::min(statistics.driftCount.load(), PlayCtrl::Statistics::kMaxDrift);
    std::vector<int32_t> values;
    values.reserve(count);
    for (uint32_t i = 0; i < count; ++i) values.push_back(statistics.drift[i].load());
    DriftFigures figures;
    if (values.empty()) return figures;
    std::sort(values.begin(), values.end());
    figures.min = values.front();
    figures.max = values.back();
    // The median is the upper middle value: for 4 samples, index 2. For {-30, 5, 10}: min -30,
    // median 5, max 10, then the magnitudes {5, 10, 30} give median 10 and max 30. No samples
    // leaves every figure 0.
    figures.median = values[values.size() / 2];
    for (int32_t& value : values) value = std::abs(value);
    std::sort(values.begin(), values.end());
    figures.medianAbs = values[values.size() / 2];
    figures.maxAbs = values.back();
    return figures;
}

// Opens the sources and the first recording: a card, a folder or a list of files is built into
// the catalogue and played from its first entry; one recording is played alone.
int OpenSources(YQCtrl& control, MediaPlayCtrl& engine, const std::vector<std::string>& sources,
                const std::string& password) {
    SourceOpenResult opened;
    if (const int result = OpenSourceArguments(control, sources, password, &opened); result != kExitOk)
        return result;
    // A single recording is already open for playing. Any other form starts from playlist entry 0
    // through PlayIndex.
    SourceForm form = SourceForm::kRecordingList;
    ClassifySources(sources, &form);
    if (form == SourceForm::kOneRecording) {
        if (opened.Opened()) return kExitOk;
        std::fprintf(stderr, "qrn: %s cannot be played\n", sources.front().c_str());
        return kExitFailed;
    }
    if (!opened.Opened()) {
        std::fprintf(stderr, "qrn: no recordings to play\n");
        return kExitFailed;
    }
    if (engine.PlayIndex(0) != 0) {
        std::fprintf(stderr, "qrn: %s cannot be played\n", engine.GetPlaylist().front().path.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

int Play(const PlayOptions& options, const std::string& password) {
    // The sink and the surface are declared before control, so they are destroyed after it and
    // outlive every use through it.
    QueueNotifySink notifications;
    MemoryVideoSurface surface;
    YQCtrl control;
    control.SetWindows(&notifications);
    control.SetVideoWindows(&surface, nullptr);
    MediaPlayCtrl* engine = control.CreateEngine();
    if (engine == nullptr) {
        std::fprintf(stderr, "qrn: the playback engine could not be made\n");
        return kExitFailed;
    }
    if (const int result = OpenSources(control, *engine, options.sources, password); result != kExitOk)
        return result;
    // The seek happens only for a positive frame, and the speed is set before Play starts.
    if (options.fromFrame > 0) engine->SeekFrame(options.fromFrame);
    control.SetSpeed(options.speed);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    // --seconds 0 leaves no deadline, so the loop ends only on play end or a closed source. For
    // 2.5, the deadline is 2.5 s after started.
    const Clock::time_point until = options.seconds > 0
                                        ? started + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(options.seconds))
                                        : Clock::time_point::max();
    control.Play();
    int exitCode = kExitOk;
    bool playing = true;
    while (playing) {
        const Clock::time_point now = Clock::now();
        if (now >= until) break;
        // Each wait is capped at 200 ms, so the deadline is checked at least that often even when
        // no notifications arrive.
        const auto wait = std::min<Clock::duration>(until - now, std::chrono::milliseconds(200));
        auto notification = notifications.Take(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
        if (!notification) continue;
        // Play end finishes with the current exit code, while a closed source marks failure. Any
        // other notification is ignored.
        if (notification->number == UM_PLAY_END) playing = false;
        if (notification->number == UM_SOURCE_CLOSED) {
            std::fprintf(stderr, "qrn: the card has gone away\n");
            exitCode = kExitFailed;
            playing = false;
        }
    }
    // The elapsed time is taken before Stop, so stopping is not counted.
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    control.Stop();

    if (options.stats) {
        const PlayCtrl::Statistics& statistics = engine->GetStatistics();
        const DriftFigures drift = Drift(statistics);
        if (options.json) {
            const nlohmann::json out = {
                {"presented", engine->PresentedFrames()},
                {"reader_skipped", statistics.readerSkipped.load()},
                {"playback_skipped", statistics.playbackSkipped.load()},
                {"audio_chunks", statistics.audioSubmitted.load()},
                {"drift_ms",
                 {{"min", drift.min},
                  {"median", drift.median},
                  {"max", drift.max},
                  {"median_abs", drift.medianAbs},
                  {"max_abs", drift.maxAbs}}},
                {"resyncs", statistics.resyncs.load()},
                {"switches", statistics.switches.load()},
                {"seconds", seconds},
                {"reader_wakeups", statistics.readerWakeups.load()},
                {"first_frame_ns", statistics.firstFrameNs.load()},  // steady clock
            };
            std::printf("%s\n", out.dump(2).c_str());
        } else {
            std::printf("presented        %llu\n",
                        static_cast<unsigned long long>(engine->PresentedFrames()));
            std::printf("reader skipped   %llu\n",
                        static_cast<unsigned long long>(statistics.readerSkipped.load()));
            std::printf("playback skipped %llu\n",
                        static_cast<unsigned long long>(statistics.playbackSkipped.load()));
            std::printf("audio chunks     %llu\n",
                        static_cast<unsigned long long>(statistics.audioSubmitted.load()));
            std::printf("drift ms         min %d  median %d  max %d  (|drift| median %d  max %d)\n",
                        drift.min, drift.median, drift.max, drift.medianAbs, drift.maxAbs);
            std::printf("resyncs          %llu\n",
                        static_cast<unsigned long long>(statistics.resyncs.load()));
            std::printf("switches         %llu\n",
                        static_cast<unsigned long long>(statistics.switches.load()));
            std::printf("seconds          %.3f\n", seconds);
        }
    }
    return exitCode;
}

}  // namespace

void AddPlayCommand(CLI::App& app, CommonOptions& common, int& exitCode) {
    auto* command =
        app.add_subcommand("play", "play a source without a window and print the playback statistics");
    // Static, so the options outlive this function for the callback.
    static PlayOptions options;
    command->add_option("SOURCE", options.sources, "card, folder or recording files")->required();
    // Per the help text, index 4 is normal speed, lower indexes are slower down to 1/5, and higher
    // ones faster up to 5x.
    command->add_option("--speed", options.speed, "speed index: 0 (1/5) .. 4 (normal) .. 8 (5x)")
        ->check(CLI::Range(0, 8));
    command->add_option("--seconds", options.seconds, "stop after this many seconds")
        ->check(CLI::NonNegativeNumber);
    command->add_option("--from-frame", options.fromFrame, "start at this frame of the first recording")
        ->check(CLI::NonNegativeNumber);
    command->add_flag("--stats", options.stats, "print the playback statistics");
    command->add_flag("--json", options.json, "statistics as JSON");
    command->callback([&common, &exitCode] { exitCode = Play(options, common.password); });
}

}  // namespace qrn::cli
