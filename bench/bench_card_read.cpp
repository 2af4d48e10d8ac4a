// Reading a card recording: every video frame and audio chunk through ReadVideoInto and
// ReadAudioInto (the playback reader's loop, no allocation per frame) against plain
// sequential reads of the same region, from its first byte to the end of its index: once
// read chunk by chunk in the region's order (the same reads a reader must make, one per
// chunk), and once in 1 MiB blocks. All are given as throughput over the region's bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CardImageBuilder.h"
#include "TempDir.h"
#include "base/LittleEndian.h"
#include "container/reader/YQCardAVICodec.h"
#include "platform/DriveList.h"
#include "storage/QDiskSystem.h"

namespace qrn::bench {
namespace {

constexpr int kSeconds = 60;

struct Card {
    test::TempDir dir;
    std::string path = dir.File("card.img");
    std::string error;
    int64_t regionStart = 0;
    int64_t regionBytes = 0;  // up to the end of the index

    Card() {
        recsim::CardImageSpec spec;
        spec.recordings = 1;
        spec.recording.seconds = kSeconds;
        error = recsim::BuildCardImage(path, spec);
        if (!error.empty()) return;
        platform::DriveList::Instance().AddImage(path);
        QDiskSystem volume;
        if (volume.Init(path) != 0) {
            error = "the card does not attach";
            return;
        }
        const DirFileEntry entry = volume.GetFileEntries().at(0);
        regionStart = entry.ExtentStart(volume.TableAddress());
        volume.CloseAll();
        // The index sits at M + 500: its header holds the index byte count at +12.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        uint8_t sector[512];
        if (::pread(fd, sector, sizeof sector, regionStart) != 512) error = "cannot read the header";
        const uint32_t movieListSize = GetLE32(sector + 504);
        if (::pread(fd, sector, sizeof sector, regionStart + movieListSize + 500) != 512) error = "no index";
        regionBytes = movieListSize + 516 + GetLE32(sector + 12);
        ::close(fd);
    }
};

Card& TheCard() {
    static Card card;
    return card;
}

void ReaderReadsEveryChunk(benchmark::State& state) {
    Card& card = TheCard();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    QDiskSystem volume;
    if (volume.Init(card.path) != 0) {
        state.SkipWithError("the card does not attach");
        return;
    }
    uint64_t frames = 0, chunks = 0;
    for (auto _ : state) {
        YQCardAVICodec codec(&volume);
        if (codec.AVIDec::Open("PICT0001", true) != 0) {
            state.SkipWithError("the recording does not open");
            return;
        }
        VideoFrameRecord* video = VideoFrameRecord::Create(*codec.GetVideoFormat());
        AudioFrameRecord audio(65536);
        // The playback reader's order: a second of frames, then its audio chunk.
        const uint32_t fps = codec.GetFrameRate();
        bool more = true;
        while (more) {
            for (uint32_t i = 0; i < fps && more; ++i) {
                more = codec.ReadVideoInto(video, 0);
                frames += more ? 1 : 0;
            }
            if (codec.ReadAudioInto(&audio)) ++chunks;
        }
        video->Release();
        codec.AVIDec::Close();
    }
    volume.CloseAll();
    state.SetBytesProcessed(state.iterations() * card.regionBytes);
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["audio_chunks"] = static_cast<double>(chunks) / static_cast<double>(state.iterations());
}

void PlainSequentialRead(benchmark::State& state) {
    Card& card = TheCard();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    const int fd = ::open(card.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> block(1 << 20);
    for (auto _ : state) {
        for (int64_t done = 0; done < card.regionBytes;) {
            const auto want =
                static_cast<std::size_t>(std::min<int64_t>(block.size(), card.regionBytes - done));
            const ssize_t got = ::pread(fd, block.data(), want, card.regionStart + done);
            if (got <= 0) break;
            done += got;
        }
        benchmark::DoNotOptimize(block.data());
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * card.regionBytes);
}

// The region's chunks in order, one pread each: the sector-aligned chunk spans the index lists.
void PlainChunkByChunkRead(benchmark::State& state) {
    Card& card = TheCard();
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return;
    }
    const int fd = ::open(card.path.c_str(), O_RDONLY | O_CLOEXEC);
    uint8_t sector[512];
    const bool ok = ::pread(fd, sector, sizeof sector, card.regionStart) == 512;
    const uint32_t movieListSize = GetLE32(sector + 504);
    std::vector<uint8_t> index;
    if (ok && ::pread(fd, sector, sizeof sector, card.regionStart + movieListSize + 500) == 512) {
        index.resize(GetLE32(sector + 12));
        if (::pread(fd, index.data(), index.size(), card.regionStart + movieListSize + 516) !=
            static_cast<ssize_t>(index.size()))
            index.clear();
    }
    if (index.empty()) {
        state.SkipWithError("no index");
        ::close(fd);
        return;
    }
    std::vector<uint8_t> chunk(1 << 22);
    for (auto _ : state) {
        for (std::size_t at = 0; at + 16 <= index.size(); at += 16) {
            const uint32_t offset = GetLE32(index.data() + at + 8);
            const uint32_t size = std::min<uint32_t>(GetLE32(index.data() + at + 12), chunk.size());
            if (::pread(fd, chunk.data(), size, card.regionStart + 508 + offset + 8) !=
                static_cast<ssize_t>(size))
                break;
        }
        benchmark::DoNotOptimize(chunk.data());
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * card.regionBytes);
}

BENCHMARK(ReaderReadsEveryChunk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainChunkByChunkRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainSequentialRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qrn::bench

BENCHMARK_MAIN();
