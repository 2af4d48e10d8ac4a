// Runs the repair job on a card whose one recording has its header, movie data and index from
// the input (see FuzzCardImage.h for the input's form) and checks what it wrote against the
// chunks the card holds:
//  - the job ends as done, and nothing is written past the recording's region (where the image
//    ends: a write there would grow it);
//  - a header the repair refuses (no "RIFF", or a movie list size that puts the index off a
//    sector boundary or onto the side data) leaves the recording as it was;
//  - otherwise the chunks are those that follow one another from the movie data's first sector
//    up to the index, each of a known tag and ending before the index. The rebuilt index lists
//    them in that order with the tags and sizes they carry (a video chunk repeated only where a
//    short second is stretched), every one of them but a last video chunk; the header's frame
//    counts are its video entries plus one, the rest of the header is kept, the G-sensor and GPS
//    areas are cleared and the IQ area is kept.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCardImage.h"
#include "FuzzCheck.h"
#include "FuzzJobNotifier.h"
#include "FuzzLengthFlags.h"
#include "base/LittleEndian.h"
#include "container/reader/YQCardAVICodec.h"
#include "jobs/CSourceBoxCtx.h"
#include "jobs/JobGroup.h"
#include "jobs/RepairIndex.h"

namespace {

using namespace qrn;

void Fail(const char* what) {
    fuzz::Fail("fuzz_card_repair", what);
}

constexpr int64_t kSideDataAddr = YQCardAVICodec::kIqAreaAddr;
constexpr int64_t kFirstChunkAddr = 512;
constexpr int64_t kOffsetBase = 508;  // index offsets count from the movie list's fourcc
// Header fields the repair rewrites: the frame count, the video stream's length, the sound's.
constexpr std::size_t kRewritten[] = {YQCardAVICodec::kTotalFramesAddr, 140, 408};

fuzz::FuzzCardImage& Card() {
    static fuzz::FuzzCardImage card("card_repair", [] {
        recsim::RecordingSpec recording;
        recording.width = 160;
        recording.height = 96;
        // Above the rate from which short seconds are stretched.
        recording.fps = 25;
        recording.seconds = 2;
        return recording;
    }());
    return card;
}

int64_t RoundUp(int64_t bytes) {
    return (bytes + kSectorSize - 1) / kSectorSize * kSectorSize;
}

struct Chunk {
    bool video;
    int64_t at;
    uint32_t size;
};

// The chunks one after another from the first sector of the movie data on, up to the first
// that has another tag or runs into the index.
std::vector<Chunk> ChunksBefore(int64_t indexAt) {
    std::vector<Chunk> chunks;
    for (int64_t at = kFirstChunkAddr; at < indexAt;) {
        const std::vector<uint8_t> head = Card().Read(at, 8);
        const bool video = std::memcmp(head.data(), "00dc", 4) == 0;
        if (!video && std::memcmp(head.data(), "01wb", 4) != 0) break;
        const uint32_t size = GetLE32(&head[4]);
        const int64_t end = at + RoundUp(8 + int64_t{size});
        if (end > indexAt) break;
        chunks.push_back({video, at, size});
        at = end;
    }
    return chunks;
}

void CheckIndex(const std::vector<Chunk>& chunks, int64_t indexAt, int fps) {
    const std::vector<uint8_t> head = Card().Read(indexAt, 16);
    if (std::memcmp(head.data(), "00dc", 4) != 0 || GetLE32(&head[4]) != RepairIndex::kFlags ||
        std::memcmp(&head[8], "idx1", 4) != 0 || GetLE32(&head[12]) % RepairIndex::kEntryBytes != 0)
        Fail("the index has no head");
    const uint32_t count = GetLE32(&head[12]) / RepairIndex::kEntryBytes;
    if (indexAt + 16 + int64_t{count} * RepairIndex::kEntryBytes > kSideDataAddr)
        Fail("the index runs into the side data");
    const std::vector<uint8_t> entries = Card().Read(indexAt + 16, count * RepairIndex::kEntryBytes);
    std::size_t next = 0;  // the first chunk not listed yet
    uint32_t videoEntries = 0;
    for (uint32_t e = 0; e < count; ++e) {
        const uint8_t* entry = entries.data() + e * RepairIndex::kEntryBytes;
        const bool video = std::memcmp(entry, "00dc", 4) == 0;
        if (!video && std::memcmp(entry, "01wb", 4) != 0) Fail("an entry has another tag");
        if (GetLE32(entry + 4) != RepairIndex::kFlags) Fail("an entry has other flags");
        const int64_t at = kOffsetBase + GetLE32(entry + 8);
        const bool repeat = video && next > 0 && chunks[next - 1].video && chunks[next - 1].at == at;
        if (repeat && fps <= RepairIndex::kStretchAboveFps)
            Fail("a chunk is repeated at a rate never stretched");
        if (!repeat) {
            if (next >= chunks.size() || chunks[next].at != at)
                Fail("an entry names no chunk of the recording, or chunks out of order");
            ++next;
        }
        const Chunk& chunk = chunks[next - 1];
        if (chunk.video != video || chunk.size != GetLE32(entry + 12))
            Fail("an entry differs from its chunk's tag or size");
        if (video) ++videoEntries;
    }
    const std::size_t leftOut = chunks.size() - next;
    if (leftOut > 1 || (leftOut == 1 && !chunks.back().video)) Fail("the index left out chunks");

    const std::vector<uint8_t> header = Card().Read(0, kSectorSize);
    if (GetLE32(&header[YQCardAVICodec::kTotalFramesAddr]) != videoEntries + 1 ||
        GetLE32(&header[140]) != videoEntries + 1)
        Fail("the header's frame counts are not the video entries plus one");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qrn::fuzz::AllowWholeInputs(argc, argv, Card().Pristine().size() + 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::FuzzCardImage& card = Card();
    const std::vector<uint8_t> head = card.WriteInput(data, size);

    static fuzz::FuzzJobNotifier notifier;
    static CSourceBoxCtx worker(&notifier);
    notifier.Clear();
    JobGroup group;
    group.take = 1;
    worker.SetCardDrive(card.Drive());
    worker.SetGroupJob({group}, AVI_EVENT_REPAIR_BY_GROUP);
    if (!worker.Start()) {
        if (std::memcmp(head.data(), "RIFF", 4) == 0) Fail("the repair did not start");
        card.Restore();
        return 0;
    }
    notifier.WaitForEnd();
    worker.Stop(-1);
    if (notifier.Failed() != 0 || notifier.Done() != 1) Fail("the repair failed");
    if (worker.Recordings().size() != 1) Fail("the job list does not hold the one recording");
    const int fps = worker.Recordings().front().Fps();

    const uint32_t movieListSize = GetLE32(&head[YQCardAVICodec::kMovieListSizeAddr]);
    const int64_t indexAt = YQCardAVICodec::kMovieListAddr + int64_t{movieListSize};
    const bool refused = std::memcmp(head.data(), "RIFF", 4) != 0 || movieListSize == 0 ||
                         indexAt % kSectorSize != 0 || indexAt + kSectorSize > kSideDataAddr || fps == 0;
    if (refused) {
        if (card.Read(0, head.size()) != head ||
            !card.SideDataKept(kSideDataAddr,
                               static_cast<std::size_t>(kRecordingRegionBytes - kSideDataAddr)))
            Fail("a recording the repair refused was changed");
        card.Restore();
        return 0;
    }

    // The chunks as the input left them: the repair writes only the header before the index.
    std::vector<uint8_t> before = head;
    before.resize(std::min<std::size_t>(head.size(), static_cast<std::size_t>(indexAt)));
    std::vector<uint8_t> now = card.Read(0, before.size());
    for (const std::size_t field : kRewritten) std::memcpy(&now[field], &before[field], 4);
    if (now != before) Fail("the repair changed the header or the chunks beyond its counts");
    CheckIndex(ChunksBefore(indexAt), indexAt, fps);
    const std::vector<uint8_t> cleared =
        card.Read(YQCardAVICodec::kGSensorAreaAddr, 2 * YQCardAVICodec::kAreaBytes);
    if (std::any_of(cleared.begin(), cleared.end(), [](uint8_t b) { return b != 0; }))
        Fail("the G-sensor and GPS areas were not cleared");
    if (!card.SideDataKept(kSideDataAddr, YQCardAVICodec::kAreaBytes)) Fail("the IQ area was changed");
    card.Restore(indexAt,
                 static_cast<std::size_t>(RoundUp(16 + int64_t{GetLE32(&card.Read(indexAt, 16)[12])})));
    return 0;
}
