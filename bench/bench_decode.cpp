// Decoding recorder frames: FFCodec::DecodeVideo over every 1280x720 frame of a recording
// (the frames read into memory first) against `ffmpeg -i REC -f null -` on the same recording
// file, both per frame. ffmpeg's figure includes its start-up and the file reading, spread
// over the recording's frames.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchRecording.h"
#include "container/codec/FFCodec.h"

namespace qrn::bench {
namespace {

constexpr int kSeconds = 30;

BenchRecording& TheRecording() {
    static BenchRecording recording(kSeconds);
    return recording;
}

void FFCodecDecode(benchmark::State& state) {
    BenchRecording& recording = TheRecording();
    if (!recording.error.empty()) {
        state.SkipWithError(recording.error.c_str());
        return;
    }
    FFCodec codec;
    if (codec.InitFFDecoder() == nullptr || codec.OpenFFDecoder() != 0) {
        state.SkipWithError("the decoder does not open");
        return;
    }
    for (auto _ : state) {
        for (const auto& frame : recording.frames) {
            AVFrame* picture = codec.DecodeVideo(frame.data(), frame.size());
            if (picture == nullptr) {
                state.SkipWithError("a frame did not decode");
                return;
            }
            benchmark::DoNotOptimize(picture);
        }
    }
    state.counters["frames"] = static_cast<double>(recording.frames.size());
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * recording.frames.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void FfmpegNull(benchmark::State& state) {
    BenchRecording& recording = TheRecording();
    if (!recording.error.empty()) {
        state.SkipWithError(recording.error.c_str());
        return;
    }
    const std::string command =
        "ffmpeg -nostdin -v error -i " + recording.path + " -f null - >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.counters["frames"] = static_cast<double>(recording.frames.size());
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * recording.frames.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(FFCodecDecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FfmpegNull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace qrn::bench

BENCHMARK_MAIN();
