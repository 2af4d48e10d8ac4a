// Showing recorder frames: the video output decoding, scaling and presenting every 1280x720
// frame of a recording into an 848x480 window (the in-memory surface) against bare libavcodec
// decoding of the same frames, both per frame. The bare decoding runs twice: with libavcodec's
// defaults, and with the inverse DCT the video output chooses, which shows what scaling and
// presenting alone add.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "BenchRecording.h"
#include "container/codec/FFCodec.h"
#include "playback/video/CVideoCtx.h"
#include "playback/video/MemoryVideoSurface.h"

namespace qrn::bench {
namespace {

// Length in seconds of the one recording all three benchmarks decode; each iteration walks every
// frame of it, so it sets the run time, not the per-frame figures.
constexpr int kSeconds = 10;

// Built once on first use and shared, so all three benchmarks decode the same frames; a failed
// build leaves error set and each benchmark then skips.
BenchRecording& TheRecording() {
    static BenchRecording recording(kSeconds);
    return recording;
}

// The facade's part as the video output sees it during plain playback.
class QuietHost : public VideoOutputHost {
public:
    // Stands in for the facade during plain playback: default settings, every posted message
    // dropped, and no snapshot ever taken, so only decoding, scaling and presenting are measured.
    ControlSettings& Settings() override { return m_settings; }
    void Post(uint32_t, int64_t, std::any) override {}
    bool OnSnapShoting(const FrameDescriptor&, std::string&) override { return false; }

private:
    ControlSettings m_settings;
};

// Reports time per frame: kIsRate divides the frame count by elapsed time and kInvert flips it, so
// 3 iterations of 300 frames in 4.5 s give 200 frames/s and 5 ms per frame.
void PerFrame(benchmark::State& state, std::size_t frames) {
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * frames),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void DecodeScalePresent(benchmark::State& state) {
    BenchRecording& recording = TheRecording();
    if (!recording.error.empty()) {
        state.SkipWithError(recording.error.c_str());
        return;
    }
    QuietHost host;
    MemoryVideoSurface surface;
    // The client rectangle is the 848x480 window every 1280x720 frame is scaled into.
    surface.SetClientRect({0, 0, 848, 480});
    surface.SetScreenRect({0, 0, 1920, 1080});
    CVideoCtx video(host, surface);
    // Render is only called after Prepare has succeeded.
    if (!video.Prepare()) {
        state.SkipWithError("the video output does not prepare");
        return;
    }
    for (auto _ : state) {
        uint32_t index = 0;
        for (const auto& frame : recording.frames) {
            // The frame index restarts at 0 on each iteration.
            const FrameDescriptor descriptor =
                FrameDescriptor::Video(frame.data(), static_cast<uint32_t>(frame.size()), 1, 0, 0, index++);
            // Any result other than kShown ends the benchmark with an error.
            if (video.Render(descriptor) != CVideoCtx::kShown) {
                state.SkipWithError("a frame was not shown");
                return;
            }
        }
    }
    PerFrame(state, recording.frames.size());
}

void BareDecodeWith(benchmark::State& state, bool outputsInverseDct) {
    BenchRecording& recording = TheRecording();
    if (!recording.error.empty()) {
        state.SkipWithError(recording.error.c_str());
        return;
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    // The inverse DCT must be chosen before avcodec_open2, which is why it is set on the bare
    // context here.
    if (context != nullptr && outputsInverseDct) FFCodec::ChooseInverseDct(context);
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // One check covers every allocation and the open; the frees at the end run on both paths and
    // accept null.
    if (context == nullptr || picture == nullptr || packet == nullptr ||
        avcodec_open2(context, codec, nullptr) != 0) {
        state.SkipWithError("the decoder does not open");
    } else {
        for (auto _ : state) {
            for (const auto& frame : recording.frames) {
                // The packet points at the recording's bytes without copying them.
                packet->data = const_cast<uint8_t*>(frame.data());
                packet->size = static_cast<int>(frame.size());
                // Each packet must yield one picture at once; a nonzero result from sending or
                // receiving counts as a failed frame.
                if (avcodec_send_packet(context, packet) != 0 ||
                    avcodec_receive_frame(context, picture) != 0) {
                    state.SkipWithError("a frame did not decode");
                    break;
                }
                benchmark::DoNotOptimize(picture->data[0]);
            }
        }
        // The per-frame counters are only set when the decoder opened.
        PerFrame(state, recording.frames.size());
    }
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&context);
}

void BareDecode(benchmark::State& state) {
    BareDecodeWith(state, false);
}

void BareDecodeOutputIdct(benchmark::State& state) {
    BareDecodeWith(state, true);
}

// A fixed three iterations in wall time for all three benchmarks keeps their per-frame figures
// comparable.
BENCHMARK(DecodeScalePresent)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BareDecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BareDecodeOutputIdct)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace qrn::bench

BENCHMARK_MAIN();
