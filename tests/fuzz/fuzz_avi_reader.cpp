// Feeds arbitrary recordings to the AVI reader through an in-memory byte stream: the file
// form (RIFF walk, index, frame and audio reads with and without the index, seeks, the side
// data after the RIFF) and the card form (the header block built from the first sector, the
// three side-data areas at the end of a 128 MiB region, and the reader over the region).
//
// Input: one control byte, then the body.
//   control bit 0  the body is XORed onto a sound recording built here (else it is the
//                  recording itself), so that a run from an empty corpus starts from
//                  recordings that open and play
//   control bit 1  card form (else file form)
//   control bit 2  file form: the file ends where the body ends (else it keeps the template's
//                  length when that is longer); card form: the region is cut inside the GPS area
//   control bit 3  card form: the region ends after the recording's bytes (no side-data areas)
//   control bits 4-7  picks the seek targets
// Card form body: the recording's bytes, then one sector for each of the IQ, G-sensor and GPS
// areas.
//
// Beyond "no crash, no leak", every read is checked: no record claims more bytes than it
// holds, frame numbers count up, reading ends within as many calls as the recording has
// chunks, and no single allocation made while the reader runs exceeds the recording's own
// size plus one frame buffer (plus a small allowance for the reader's fixed tables).
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AviTestFiles.h"
#include "FuzzLengthFlags.h"
#include "container/reader/AVIDec.h"
#include "container/reader/YQAVICodec.h"
#include "container/reader/YQCardAVICodec.h"

namespace {

using namespace qrn;
using test::Bytes;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_avi_reader: %s\n", what);
    std::abort();
}

// The largest single allocation since tracking was last started.
bool g_tracking = false;
std::size_t g_largest = 0;

void OnMalloc(const volatile void*, std::size_t size) {
    if (g_tracking && size > g_largest) g_largest = size;
}
void OnFree(const volatile void*) {}

// Fixed tables of the reader (movie list table, sector buffers, side-data areas of at most
// 32 KiB) that do not grow with what the recording claims.
constexpr std::size_t kFixedAllowance = 64 * 1024;

class AllocationBound {
public:
    explicit AllocationBound(uint64_t limit) : m_limit(limit) {
        g_largest = 0;
        g_tracking = true;
    }
    ~AllocationBound() { g_tracking = false; }
    void Check(const char* what) const {
        if (g_largest > m_limit) {
            std::fprintf(stderr, "fuzz_avi_reader: %s allocated %zu bytes at once, the bound is %llu\n", what,
                         g_largest, static_cast<unsigned long long>(m_limit));
            std::abort();
        }
    }
    void Raise(uint64_t limit) { m_limit = std::max(m_limit, limit); }

private:
    uint64_t m_limit;
};

// A byte stream over pieces of memory placed at addresses of a stream of a given length;
// bytes outside the pieces read as zero (a sparse region of the card).
class MemoryFile : public FileIOInstance {
public:
    void Place(int64_t address, Bytes bytes) { m_pieces.push_back({address, std::move(bytes)}); }
    void SetLength(int64_t length) { m_length = length; }
    int64_t Length() const { return m_length; }

    void* Open(const std::string&, const std::string&) override {
        m_open = true;
        m_position = 0;
        return this;
    }
    uint32_t Read(void* buffer, uint32_t length) override {
        if (!m_open || length == 0 || m_position < 0 || m_position + length > m_length) return 0;
        auto* out = static_cast<uint8_t*>(buffer);
        std::memset(out, 0, length);
        for (const Piece& piece : m_pieces) {
            const int64_t from = std::max(m_position, piece.address);
            const int64_t to = std::min<int64_t>(m_position + length, piece.address + piece.bytes.size());
            if (from < to)
                std::memcpy(out + (from - m_position), piece.bytes.data() + (from - piece.address),
                            static_cast<std::size_t>(to - from));
        }
        m_position += length;
        return length;
    }
    int32_t Write(const void*, uint32_t) override { return -1; }
    int64_t Seek(int32_t offset, int whence) override {
        if (!m_open) return -1;
        const int64_t base = whence == 1 ? m_position : whence == 2 ? m_length : 0;
        if (base + offset < 0) return -1;
        m_position = base + offset;
        return m_position;
    }
    int64_t Tell(int whence) override { return !m_open ? -1 : whence == 2 ? m_length : m_position; }
    int Close() override {
        m_open = false;
        return 0;
    }
    bool IsOpen() override { return m_open; }

private:
    struct Piece {
        int64_t address;
        Bytes bytes;
    };
    std::vector<Piece> m_pieces;
    int64_t m_length = 0;
    int64_t m_position = 0;
    bool m_open = false;
};

const Bytes& FileTemplate() {
    static const Bytes bytes = [] {
        test::AviSpec spec;
        spec.fps = 4;
        spec.width = 16;
        spec.height = 8;
        spec.movie = test::Interleaved(4, 3, 20, 24, 3);
        spec.trailing = {{"gps1", Bytes(64, 1)}, {"gsrh", {16, 0, 0, 0, 1, 2, 3}}, {"gsr1", Bytes(16, 2)},
                         {"iqdh", Bytes(12, 3)}, {"iqd1", Bytes(24, 4)},           {"yqh1", Bytes(36, 5)}};
        return test::BuildAvi(spec);
    }();
    return bytes;
}

const Bytes& CardTemplate() {
    static const Bytes bytes = [] {
        test::CardRecordingSpec spec;
        spec.fps = 4;
        spec.width = 16;
        spec.height = 8;
        spec.movie = test::Interleaved(4, 2, 40, 48);
        return test::BuildCardRecording(spec).bytes;
    }();
    return bytes;
}

const std::array<Bytes, 3>& AreaTemplates() {
    static const std::array<Bytes, 3> areas = {test::CardArea("YQIQ", 48, Bytes(48, 7), 12),
                                               test::CardArea("YQGS", 40, Bytes(40, 8), 8),
                                               test::CardArea("YQGI", 64, Bytes(64, 9), 8)};
    return areas;
}

constexpr int64_t kAreaAddresses[3] = {YQCardAVICodec::kIqAreaAddr, YQCardAVICodec::kGSensorAreaAddr,
                                       YQCardAVICodec::kGpsAreaAddr};

// The template with `body` XORed onto it, or the body itself.
Bytes Mix(const Bytes& base, const uint8_t* body, std::size_t size, bool xorOnto) {
    if (!xorOnto) return Bytes(body, body + size);
    Bytes out = base;
    if (out.size() < size) out.resize(size, 0);
    for (std::size_t i = 0; i < size; ++i) out[i] ^= body[i];
    return out;
}

uint64_t FrameBuffer(const AVIDec& reader) {
    const VideoFormat* format = reader.GetVideoFormat();
    return format == nullptr ? 0 : static_cast<uint64_t>(format->width) * format->height * 3;
}

// Frame buffers above this are not made for every input (each costs its size in zeroing);
// reads into a small record still take those recordings' frames, cut.
constexpr uint64_t kLargestFrameBufferMade = 1 << 20;

void ReadVideoAndAudio(AVIDec& reader, uint64_t callLimit, bool makeRecords) {
    VideoFrameRecord* made = nullptr;
    VideoFormat smallFormat{kVideoFormatMjpeg, 8, 4, 0};
    VideoFrameRecord* small = VideoFrameRecord::Create(smallFormat);
    std::unique_ptr<AudioFrameRecord> grown;
    AudioFrameRecord fixed(64);
    uint64_t calls = 0;
    bool video = true, audio = true;
    uint32_t expected = reader.GetFrameNumber();
    while (video || audio) {
        if (++calls > callLimit) Fail("reading does not come to an end");
        if (video) {
            const bool intoSmall = !makeRecords || calls % 2 == 0;
            video = intoSmall ? reader.ReadVideoInto(small, 0) : reader.ReadNextVideo(&made);
            if (video) {
                const VideoFrameRecord* record = intoSmall ? small : made;
                if (record->dataSize > record->Capacity())
                    Fail("a frame claims more bytes than its record holds");
                if (record->frameNumber != expected) Fail("frame numbers do not count up");
                ++expected;
            }
        }
        if (audio) {
            audio = calls % 2 == 0 ? reader.ReadAudio(grown) : reader.ReadAudioInto(&fixed);
            if (audio &&
                (fixed.dataSize > fixed.Capacity() || (grown && grown->dataSize > grown->Capacity())))
                Fail("an audio chunk claims more bytes than its record holds");
        }
    }
    reader.ReleaseVideo(made);
    reader.ReleaseVideo(small);
}

void ExerciseReader(MemoryFile& io, uint8_t control) {
    AVIDec reader(io);
    const int64_t length = io.Length();
    AllocationBound bound(static_cast<uint64_t>(length) + kFixedAllowance);
    if (reader.Open("memory", false) == 0 && !reader.IsOpen()) Fail("an opened reader says it is closed");
    if (reader.Open("memory", true) != 0) {
        if (reader.IsOpen()) Fail("a refused recording stays open");
        bound.Check("a refused open");
        return;
    }
    bound.Check("opening");
    const VideoFormat* format = reader.GetVideoFormat();
    if (format->width > kMaxPictureSide || format->height > kMaxPictureSide)
        Fail("a huge picture was accepted");
    const uint64_t frameBuffer = FrameBuffer(reader);
    bound.Raise(static_cast<uint64_t>(length) + frameBuffer + kFixedAllowance);
    const bool makeRecords = frameBuffer <= kLargestFrameBufferMade;
    // Every call consumes an index entry or at least 8 bytes of movie data.
    const uint64_t callLimit = static_cast<uint64_t>(length) / 8 + reader.GetIndexCount() + 4;

    if (makeRecords) {
        std::unique_ptr<ChunkRecord> chunk;
        uint64_t chunks = 0;
        while (reader.ReadChunk(chunk)) {
            if (++chunks > callLimit) Fail("the sequential walk does not come to an end");
            if (chunk->size > chunk->data.size()) Fail("a chunk claims more bytes than its record holds");
        }
        reader.FreeChunk(chunk);
    }
    ReadVideoAndAudio(reader, callLimit, makeRecords);

    const uint32_t total = reader.GetTotalFrames();
    const uint32_t targets[] = {
        0, 1, 45, total / 2, total, 0xFFFFFFFFu, static_cast<uint32_t>(control >> 4) * 7};
    for (const uint32_t target : targets) {
        const int64_t reached = reader.SeekVideo(target);
        if (reached < -1) Fail("a seek returned less than -1");
        if (reached >= 0 && reader.GetFrameNumber() != reached) Fail("a seek left another frame counter");
        if (reached > static_cast<int64_t>(reader.GetIndexCount())) Fail("a seek went past the index");
        reader.SkipVideo(3);
        reader.SkipAudio();
        ReadVideoAndAudio(reader, callLimit, makeRecords);
    }
    bound.Check("reading");
    reader.Close();
}

void ExerciseTrailingChunks(MemoryFile& io) {
    const int64_t length = io.Length();
    AllocationBound bound(static_cast<uint64_t>(length) + kFixedAllowance);
    for (const char* tag : {"gps1", "gsrh", "gsr1", "iqdh", "iqd1", "yqh1"}) {
        const auto data = YQAVICodec::FindTrailingChunk(io, tag);
        if (data && static_cast<int64_t>(data->size()) > length)
            Fail("a trailing chunk is larger than the file");
    }
    bound.Check("the trailing chunks");
}

void ExerciseCardRegion(MemoryFile& io) {
    AllocationBound bound(kFixedAllowance);
    const Bytes header = YQCardAVICodec::BuildHeader(io);
    if (!header.empty() && (header.size() != 36 || std::memcmp(header.data(), "0040", 4) != 0))
        Fail("a card header block is not 36 bytes beginning with 0040");
    std::array<uint8_t, 7> gsensorHeader{};
    std::array<uint8_t, 12> iqHeader{};
    const Bytes areas[] = {YQCardAVICodec::ReadGpsArea(io),
                           YQCardAVICodec::ReadGSensorArea(io, &gsensorHeader),
                           YQCardAVICodec::ReadIqArea(io, &iqHeader)};
    for (const Bytes& area : areas)
        if (area.size() > YQCardAVICodec::kAreaBytes) Fail("side data larger than its area");
    if (!areas[1].empty() && GetLE32(gsensorHeader.data()) != areas[1].size())
        Fail("the G-sensor header does not count the samples returned");
    bound.Check("the card areas");
}

}  // namespace

// Lets the fuzzer use whole recordings from the first input (libFuzzer otherwise starts with
// short inputs). Flags given on the command line win.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qrn::fuzz::AllowWholeInputs(argc, argv,
                                1 + std::max(FileTemplate().size(), CardTemplate().size() + 3 * kSectorSize));
    if (__sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) == 0) Fail("cannot watch allocations");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const uint8_t control = size > 0 ? data[0] : 0;
    const uint8_t* body = size > 0 ? data + 1 : data;
    const std::size_t bodySize = size > 0 ? size - 1 : 0;
    const bool xorOnto = (control & 0x01) != 0;

    if ((control & 0x02) == 0) {
        Bytes file = Mix(FileTemplate(), body, bodySize, xorOnto);
        if ((control & 0x04) != 0) file.resize(bodySize);
        MemoryFile io;
        io.SetLength(static_cast<int64_t>(file.size()));
        io.Place(0, std::move(file));
        ExerciseReader(io, control);
        io.Open("memory", "rb");
        ExerciseTrailingChunks(io);
        return 0;
    }

    const std::size_t recordingBytes = std::min(bodySize, CardTemplate().size());
    Bytes recording = Mix(CardTemplate(), body, recordingBytes, xorOnto);
    MemoryFile io;
    int64_t length = kRecordingRegionBytes;
    if ((control & 0x04) != 0) length = YQCardAVICodec::kGpsAreaAddr + 300;
    if ((control & 0x08) != 0) length = static_cast<int64_t>(recording.size());
    io.SetLength(length);
    io.Place(0, std::move(recording));
    std::size_t at = recordingBytes;
    for (int area = 0; area < 3; ++area) {
        const std::size_t taken = std::min<std::size_t>(kSectorSize, bodySize - std::min(bodySize, at));
        Bytes sector = Mix(AreaTemplates()[area], body + at, taken, xorOnto);
        at += taken;
        io.Place(kAreaAddresses[area], std::move(sector));
    }
    io.Open("memory", "r");
    ExerciseCardRegion(io);
    // The reader over the whole region may load an index as large as the region; it runs on
    // regions cut to the recording's bytes, where that stays small.
    if (length <= (1 << 20)) ExerciseReader(io, control);
    return 0;
}
