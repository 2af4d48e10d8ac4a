// Decoding recorder frames: FFCodec::DecodeVideo over every 1280x720 frame of a recording
// (the frames read into memory first) against `ffmpeg -i REC -f null -` on the same recording
// file, both per frame. ffmpeg's figure includes its start-up and the file reading, spread
// over the recording's frames.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "RecordingWriter.h"
#include "SideDataMaker.h"
#include "TempDir.h"
#include "container/FFCodec.h"
#include "container/YQAVICodec.h"

namespace qrn::bench {
namespace {

constexpr int kSeconds = 30;

struct Recording {
    test::TempDir dir;
    std::string path = dir.File("rec.avi");
    std::string error;
    std::vector<std::vector<uint8_t>> frames;

    Recording() {
        recsim::RecordingSpec spec;
        spec.seconds = kSeconds;
        recsim::SideDataMaker drive;
        recsim::RecordingWriter writer(spec, &drive);
        error = writer.Prepare();
        if (error.empty()) error = writer.WriteFile(path, 0);
        if (!error.empty()) return;
        YQAVICodec codec;
        if (codec.AVIDec::Open(path, true) != 0) {
            error = "the recording does not open";
            return;
        }
        VideoFrameRecord* record = nullptr;
        while (codec.ReadVideo(&record, 0)) frames.emplace_back(record->Data(), record->Data() + record->dataSize);
        if (record != nullptr) record->Release();
    }
};

Recording& TheRecording() {
    static Recording recording;
    return recording;
}

void FFCodecDecode(benchmark::State& state) {
    Recording& recording = TheRecording();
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
    Recording& recording = TheRecording();
    if (!recording.error.empty()) {
        state.SkipWithError(recording.error.c_str());
        return;
    }
    const std::string command = "ffmpeg -nostdin -v error -i " + recording.path + " -f null - >/dev/null 2>&1";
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
