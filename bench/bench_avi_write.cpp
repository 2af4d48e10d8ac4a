// Writing a backup: AVIEnc writing the chunks of 14 recordings (video frames and one PCM
// audio chunk per second, then the index) against plain sequential write() calls of the
// same bytes in the same order. Throughput is what is compared.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TempDir.h"
#include "container/writer/AVIEnc.h"
#include "storage/DiskFileIO.h"

namespace qrn::bench {
namespace {

// A backup file holds up to 14 recordings; each is taken as 10 seconds of 30 frames of
// 40000 bytes (a 1280x720 recorder frame is 40-90 KB) plus 32320 bytes of PCM per second.
constexpr int kRecordings = 14;
constexpr int kSecondsPerRecording = 10;
constexpr int kFps = 30;
constexpr uint32_t kFrameBytes = 40000;
constexpr uint32_t kAudioBytes = 32320;

struct Payload {
    std::vector<uint8_t> frame = std::vector<uint8_t>(kFrameBytes, 0x5A);
    std::vector<uint8_t> audio = std::vector<uint8_t>(kAudioBytes, 0x11);
};

int64_t BytesPerBackup() {
    const int64_t seconds = static_cast<int64_t>(kRecordings) * kSecondsPerRecording;
    return seconds * (kFps * (kFrameBytes + 8) + kAudioBytes + 8);
}

void AviEncBackup(benchmark::State& state) {
    test::TempDir dir;
    const std::string path = dir.File("backup.avi");
    Payload payload;
    for (auto _ : state) {
        DiskFileIO writer;
        AVIEnc encoder(writer);
        VideoFormat video{kVideoFormatMjpeg, 1280, 720, 0};
        AudioFormat audio{3, 16160};
        if (encoder.Open(path, video, VideoCodecDescription{}, kFps, audio) != 0) {
            state.SkipWithError("cannot open the output");
            return;
        }
        for (int second = 0; second < kRecordings * kSecondsPerRecording; ++second) {
            for (int frame = 0; frame < kFps; ++frame) encoder.WriteVideo(payload.frame.data(), kFrameBytes);
            encoder.WriteAudio(payload.audio.data(), kAudioBytes);
        }
        encoder.Finish();
        encoder.Close();
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * BytesPerBackup());
}

void PlainSequentialWrite(benchmark::State& state) {
    test::TempDir dir;
    const std::string path = dir.File("plain.avi");
    Payload payload;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            state.SkipWithError("cannot open the output");
            return;
        }
        uint8_t header[8] = {'0', '0', 'd', 'b', 0, 0, 0, 0};
        bool ok = true;
        for (int second = 0; second < kRecordings * kSecondsPerRecording && ok; ++second) {
            for (int frame = 0; frame < kFps; ++frame) {
                ok = ok && ::write(fd, header, sizeof header) == sizeof header &&
                     ::write(fd, payload.frame.data(), kFrameBytes) == static_cast<ssize_t>(kFrameBytes);
            }
            ok = ok && ::write(fd, header, sizeof header) == sizeof header &&
                 ::write(fd, payload.audio.data(), kAudioBytes) == static_cast<ssize_t>(kAudioBytes);
        }
        ::close(fd);
        if (!ok) {
            state.SkipWithError("write failed");
            return;
        }
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * BytesPerBackup());
}

BENCHMARK(AviEncBackup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(PlainSequentialWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace qrn::bench

BENCHMARK_MAIN();
