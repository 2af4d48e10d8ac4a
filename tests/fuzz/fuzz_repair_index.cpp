// Feeds arbitrary chunk sequences to the index the repair rebuilds and checks the index
// against the chunks given:
//  - it never holds more entries than its capacity, and its counts agree with its entries;
//  - every audio chunk taken is listed once, in order, and nothing else is listed as audio;
//  - every video entry is a video chunk taken, in card order; each second lists every chunk
//    it had, either once each or stretched to exactly the frame rate; only the last chunk of
//    the data may be left out;
//  - the stretch plan of every short second the rate allows covers each chunk in order,
//    shows the first one twice and fills exactly the rate's slots.
//
// Input: the frame rate (a signed byte), the capacity (16 bits), then one byte per chunk: the
// top bit makes it audio, the rest is its size. Chunks lie one after another, so each chunk's
// offset names it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzLengthFlags.h"
#include "base/LittleEndian.h"
#include "jobs/RepairIndex.h"

namespace {

using namespace qrn;

void Fail(const char* what) {
    fuzz::Fail("fuzz_repair_index", what);
}

struct Chunk {
    bool audio;
    uint32_t offset;
    uint32_t size;
};

void CheckStretchPlans(int fps) {
    for (int n = 1; n < fps && n <= RepairIndex::kPendingEntries; ++n) {
        const std::vector<int> plan = StretchSources(n, fps);
        if (static_cast<int>(plan.size()) != fps) Fail("a stretch plan does not fill the rate's slots");
        if (plan[0] != 0 || plan[1] != 0) Fail("a stretch plan does not show the first chunk twice");
        if (plan.back() != n - 1) Fail("a stretch plan leaves out the last chunk");
        for (std::size_t i = 1; i < plan.size(); ++i)
            if (plan[i] != plan[i - 1] && plan[i] != plan[i - 1] + 1)
                Fail("a stretch plan skips a chunk or goes back");
    }
    if (!StretchSources(fps, fps).empty() || !StretchSources(0, fps).empty())
        Fail("a second with nothing to stretch got a plan");
}

}  // namespace

// Long enough for many seconds, and for seconds longer than the pending list.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qrn::fuzz::AllowWholeInputs(argc, argv, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int fps = static_cast<int8_t>(data[0]);
    const uint32_t capacity = GetLE16(data + 1);
    CheckStretchPlans(fps);

    RepairIndex index(fps, capacity);
    std::vector<Chunk> taken;
    uint32_t offset = 4;
    for (std::size_t i = 3; i < size; ++i) {
        const Chunk chunk{(data[i] & 0x80) != 0, offset, data[i] & 0x7Fu};
        offset += 8 + chunk.size;
        if (!(chunk.audio ? index.AddAudio(chunk.offset, chunk.size)
                          : index.AddVideo(chunk.offset, chunk.size)))
            break;  // the data ends before a chunk the index has no room for
        taken.push_back(chunk);
    }
    index.End();

    const std::vector<uint8_t>& entries = index.Entries();
    if (entries.size() != index.EntryCount() * RepairIndex::kEntryBytes) Fail("the entry count is off");
    if (index.EntryCount() > capacity) Fail("the index holds more entries than its capacity");
    if (index.Frames() != index.VideoEntries() + 1) Fail("the frame count is not the video entries plus one");

    // Walk the entries against the chunks: `next` is the first chunk not yet listed.
    std::size_t next = 0;
    uint32_t videoEntries = 0;
    std::vector<std::size_t> second;  // the chunks listed since the last audio entry, with repeats
    // Every video chunk of a second is listed; repeats only as a stretch to the rate.
    auto closeSecond = [&](std::size_t videoChunks) {
        std::size_t distinct = 0;
        for (std::size_t i = 0; i < second.size(); ++i)
            if (i == 0 || second[i] != second[i - 1]) ++distinct;
        if (distinct != videoChunks) Fail("a second lost a video chunk");
        if (second.size() != distinct && static_cast<int>(second.size()) != fps)
            Fail("a second was stretched to another count than the rate");
        second.clear();
    };
    std::size_t firstOfSecond = 0;
    for (uint32_t e = 0; e < index.EntryCount(); ++e) {
        const uint8_t* entry = entries.data() + e * RepairIndex::kEntryBytes;
        const bool audio = std::equal(entry, entry + 4, "01wb");
        if (!audio && !std::equal(entry, entry + 4, "00dc")) Fail("an entry has another tag");
        if (GetLE32(entry + 4) != RepairIndex::kFlags) Fail("an entry has other flags");
        const uint32_t entryOffset = GetLE32(entry + 8);
        // The chunk this entry names: the one before `next` again (a repeat) or the next one.
        std::size_t at;
        if (next > 0 && !audio && taken[next - 1].offset == entryOffset && !taken[next - 1].audio) {
            at = next - 1;
        } else {
            if (next >= taken.size() || taken[next].offset != entryOffset)
                Fail("an entry names no chunk, or chunks out of order");
            at = next++;
        }
        if (taken[at].audio != audio || taken[at].size != GetLE32(entry + 12))
            Fail("an entry does not match its chunk's kind and size");
        if (audio) {
            closeSecond(at - firstOfSecond);
            firstOfSecond = next;
        } else {
            second.push_back(at);
            ++videoEntries;
        }
    }
    if (videoEntries != index.VideoEntries()) Fail("the video entry count is off");
    // Only the last chunk, a video chunk that may be half written, is left out at the end.
    const std::size_t leftOut = taken.size() - next;
    if (leftOut > 1 || (leftOut == 1 && taken.back().audio))
        Fail("the index left out chunks it had room for");
    second.clear();
    return 0;
}
