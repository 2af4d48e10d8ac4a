/*
 * Builds AVI recordings as byte vectors for the reader's tests. Small appenders write
 * little-endian words, fourccs, chunks and LIST lists. Payload helpers stamp a number into every
 * frame and audio chunk. BuildAvi turns an AviSpec into a RIFF file with header lists, movie data,
 * an optional idx1 and extra top-level chunks. BuildCardRecording instead lays the recording out
 * on 512-byte sectors behind a fixed first sector, and returns the bytes, the movie list size and
 * the index entries together. CardArea pads a side-data area to whole sectors.
 */
#pragma once
// Recordings built byte by byte for the reader's tests: the file form (as a backup writes it)
// and the card form (a recording region as the recorder lays it out). Every frame and audio
// chunk carries its own number, so a test can tell which one it got.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/LittleEndian.h"

namespace qrn::test {

using Bytes = std::vector<uint8_t>;

// Writes the least significant byte first, so 0x01020304 becomes 04 03 02 01, the word order RIFF
// uses.
inline void Append32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
// Copies exactly four characters and no terminator, so a tag string must hold at least four bytes.
inline void AppendTag(Bytes& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}
// A chunk is its tag, its 32-bit data size and its data; no pad byte follows odd-sized data, so
// every offset derived from these chunks counts raw sizes.
inline void AppendChunk(Bytes& out, const char* tag, const Bytes& data) {
    AppendTag(out, tag);
    Append32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}
// The size field counts the type fourcc as well as the content: empty content gives 4, and 100
// bytes give 104.
inline Bytes List(const char* type, const Bytes& content) {
    Bytes list;
    AppendTag(list, "LIST");
    Append32(list, static_cast<uint32_t>(content.size() + 4));
    AppendTag(list, type);
    list.insert(list.end(), content.begin(), content.end());
    return list;
}

// One movie or top-level chunk: its fourcc, such as "00dc", "00db" or "01wb", and its payload.
struct Chunk {
    std::string tag;
    Bytes data;
};

// Video frame n: its number in the first four bytes, then a pattern of its own.
inline Bytes FrameData(uint32_t n, uint32_t size) {
    // Byte i is (n*31 + i*7 + 1) mod 256, so for n = 2 and i = 5 it is 98. The number then
    // overwrites bytes 0..3, and data under four bytes keeps only the pattern.
    Bytes data(size);
    for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(n * 31 + i * 7 + 1);
    if (size >= 4) PutLE32(data.data(), n);
    return data;
}
// Audio chunk s: 0xA0000000 + s in the first four bytes.
inline Bytes AudioData(uint32_t s, uint32_t size) {
    // Byte i is (s*11 + i*3 + 5) mod 256. The 0xA0000000 offset keeps audio chunk s apart from
    // frame s.
    Bytes data(size);
    for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(s * 11 + i * 3 + 5);
    if (size >= 4) PutLE32(data.data(), 0xA0000000u + s);
    return data;
}
// Reads back the little-endian number FrameData or AudioData stored; the data must hold at least
// four bytes.
inline uint32_t NumberIn(const uint8_t* data) {
    return GetLE32(data);
}

// `seconds` seconds of `fps` video frames, each second followed by its audio chunk (the
// recorder's interleave). Frame n is "00db" when `plainEvery` divides n + 1, else "00dc".
inline std::vector<Chunk> Interleaved(uint32_t fps, uint32_t seconds, uint32_t frameBytes = 24,
                                      uint32_t audioBytes = 40, uint32_t plainEvery = 0) {
    // fps 10 and seconds 2 give 22 chunks: frames 0-9, audio 0, frames 10-19, audio 1. Frame
    // numbers run on across seconds.
    std::vector<Chunk> chunks;
    uint32_t frame = 0;
    for (uint32_t s = 0; s < seconds; ++s) {
        for (uint32_t k = 0; k < fps; ++k, ++frame) {
            // plainEvery 0 makes every frame "00dc"; plainEvery 3 makes frames 2, 5 and 8 "00db".
            const bool plain = plainEvery != 0 && (frame + 1) % plainEvery == 0;
            // Frame sizes cycle from frameBytes to frameBytes + 4, so frame 7 has 26 bytes with
            // the default 24. Audio chunk s has audioBytes + s bytes, so neighbouring chunks
            // differ in size.
            chunks.push_back({plain ? "00db" : "00dc", FrameData(frame, frameBytes + frame % 5)});
        }
        chunks.push_back({"01wb", AudioData(s, audioBytes + s)});
    }
    return chunks;
}

// One idx1 record of 16 bytes: fourcc, flags, offset and size.
struct IndexEntry {
    std::string tag;
    uint32_t flags = 0;
    uint32_t offset = 0;  // from the "movi" fourcc
    uint32_t size = 0;
};

struct AviSpec {
    std::string form = "AVI ";
    uint32_t fps = 10;
    uint32_t videoScale = 1;  // rate = fps x scale
    uint32_t width = 64;
    uint32_t height = 48;
    std::string handler = "MJPG";  // four bytes; empty for a zero handler
    uint16_t bitCount = 24;
    bool audio = true;
    uint16_t waveTag = 17;
    uint16_t channels = 1;
    uint32_t sampleRate = 8000;
    uint16_t bitsPerSample = 4;
    std::optional<uint32_t> totalFrames;  // default: the video chunks of the movie data
    std::optional<uint32_t> strdSize = 136;
    std::vector<Chunk> movie;
    // Inside puts idx1 in the RIFF after the movie list, and AfterRiff puts it at top level just
    // after that RIFF. Empty writes an idx1 of size 0, and None writes no index.
    enum class Index { Inside, AfterRiff, None, Empty } index = Index::Inside;
    std::function<void(std::vector<IndexEntry>&)> editIndex;  // changes the entries before writing
    std::vector<Chunk> extensionMovie;     // when not empty: an "AVIX" RIFF after the first
    std::vector<Chunk> trailing;           // top-level chunks after the RIFF chunks
    std::vector<Chunk> extraHeaderChunks;  // inside "hdrl", after the stream lists
};

// Counts both "00dc" and "00db"; audio and other tags are not counted.
inline uint32_t VideoChunks(const std::vector<Chunk>& chunks) {
    uint32_t n = 0;
    for (const Chunk& c : chunks) n += c.tag == "00dc" || c.tag == "00db";
    return n;
}

inline Bytes BuildAvi(const AviSpec& spec) {
    // The avih fields follow the AVI layout: microseconds per frame at 0, total frames at 16,
    // stream count at 24, width at 32 and height at 36. fps 30 gives 33333, and fps 0 writes 0
    // rather than dividing.
    Bytes avih(56, 0);
    PutLE32(&avih[0], spec.fps != 0 ? 1000000 / spec.fps : 0);
    // totalFrames lets the main header disagree with the movie data, while the stream header's
    // length always counts the real video chunks.
    PutLE32(&avih[16], spec.totalFrames.value_or(VideoChunks(spec.movie)));
    PutLE32(&avih[24], spec.audio ? 2 : 1);
    PutLE32(&avih[32], spec.width);
    PutLE32(&avih[36], spec.height);

    Bytes strh(56, 0);
    std::memcpy(&strh[0], "vids", 4);
    if (!spec.handler.empty()) std::memcpy(&strh[4], spec.handler.data(), 4);
    // Scale goes at 20 and rate at 24, so rate / scale equals fps; a scale of 0 makes the rate 0
    // as well.
    PutLE32(&strh[20], spec.videoScale);
    PutLE32(&strh[24], spec.fps * spec.videoScale);
    PutLE32(&strh[32], VideoChunks(spec.movie));
    Bytes bitmap(40, 0);
    PutLE32(&bitmap[0], 40);
    PutLE32(&bitmap[4], spec.width);
    PutLE32(&bitmap[8], spec.height);
    PutLE16(&bitmap[12], 1);
    PutLE16(&bitmap[14], spec.bitCount);
    Bytes videoList;
    AppendChunk(videoList, "strh", strh);
    AppendChunk(videoList, "strf", bitmap);
    // The strd payload byte i is (i + 100) mod 256; an empty optional leaves the chunk out.
    if (spec.strdSize) {
        Bytes strd(*spec.strdSize);
        for (std::size_t i = 0; i < strd.size(); ++i) strd[i] = static_cast<uint8_t>(i + 100);
        AppendChunk(videoList, "strd", strd);
    }
    Bytes hdrl;
    AppendChunk(hdrl, "avih", avih);
    const Bytes videoStrl = List("strl", videoList);
    hdrl.insert(hdrl.end(), videoStrl.begin(), videoStrl.end());
    if (spec.audio) {
        Bytes astrh(56, 0);
        std::memcpy(&astrh[0], "auds", 4);
        PutLE32(&astrh[20], 1);
        PutLE32(&astrh[24], spec.sampleRate);
        Bytes wave(16, 0);
        PutLE16(&wave[0], spec.waveTag);
        PutLE16(&wave[2], spec.channels);
        PutLE32(&wave[4], spec.sampleRate);
        // With the defaults, average bytes per second is 8000 x 1 x 4 / 8 = 4000, and block align
        // is 1 x 4 / 8 = 0 in integer arithmetic.
        PutLE32(&wave[8], spec.sampleRate * spec.channels * spec.bitsPerSample / 8);
        PutLE16(&wave[12], static_cast<uint16_t>(spec.channels * spec.bitsPerSample / 8));
        PutLE16(&wave[14], spec.bitsPerSample);
        Bytes audioList;
        AppendChunk(audioList, "strh", astrh);
        AppendChunk(audioList, "strf", wave);
        const Bytes audioStrl = List("strl", audioList);
        hdrl.insert(hdrl.end(), audioStrl.begin(), audioStrl.end());
    }
    // These chunks follow the stream lists inside "hdrl", so the hdrl list size covers them.
    for (const Chunk& c : spec.extraHeaderChunks) AppendChunk(hdrl, c.tag.c_str(), c.data);

    Bytes movieData;
    std::vector<IndexEntry> entries;
    for (const Chunk& c : spec.movie) {
        const bool video = c.tag == "00dc" || c.tag == "00db";
        // Offsets count from the "movi" fourcc, so the first chunk sits at 4 and each next one 8
        // plus the previous data size further on: a 16-byte first chunk puts the second at 28.
        // Video entries get flag 0x10 and all others get 0.
        entries.push_back({c.tag, video ? 0x10u : 0u, static_cast<uint32_t>(movieData.size() + 4),
                           static_cast<uint32_t>(c.data.size())});
        AppendChunk(movieData, c.tag.c_str(), c.data);
    }
    // The edit runs after the offsets are set and before idx1 is serialised, so a test can corrupt
    // or reorder entries while the movie data stays intact.
    if (spec.editIndex) spec.editIndex(entries);
    Bytes idx1;
    for (const IndexEntry& e : entries) {
        AppendTag(idx1, e.tag.c_str());
        Append32(idx1, e.flags);
        Append32(idx1, e.offset);
        Append32(idx1, e.size);
    }

    Bytes riffContent;
    AppendTag(riffContent, spec.form.c_str());
    const Bytes hdrlList = List("hdrl", hdrl);
    riffContent.insert(riffContent.end(), hdrlList.begin(), hdrlList.end());
    const Bytes movi = List("movi", movieData);
    riffContent.insert(riffContent.end(), movi.begin(), movi.end());
    // Only Inside and Empty place an idx1 inside the RIFF, so the RIFF size includes it only in
    // those two cases.
    if (spec.index == AviSpec::Index::Inside) AppendChunk(riffContent, "idx1", idx1);
    if (spec.index == AviSpec::Index::Empty) AppendChunk(riffContent, "idx1", {});

    Bytes file;
    AppendChunk(file, "RIFF", riffContent);
    // This idx1 lies outside the first RIFF's size.
    if (spec.index == AviSpec::Index::AfterRiff) AppendChunk(file, "idx1", idx1);
    // The "AVIX" RIFF holds a single movie list, and its chunks get no index entries.
    if (!spec.extensionMovie.empty()) {
        Bytes extensionData;
        for (const Chunk& c : spec.extensionMovie) AppendChunk(extensionData, c.tag.c_str(), c.data);
        Bytes extension;
        AppendTag(extension, "AVIX");
        const Bytes extensionList = List("movi", extensionData);
        extension.insert(extension.end(), extensionList.begin(), extensionList.end());
        AppendChunk(file, "RIFF", extension);
    }
    for (const Chunk& c : spec.trailing) AppendChunk(file, c.tag.c_str(), c.data);
    return file;
}

// Where the first movie data list's "movi" fourcc lies in a file BuildAvi made.
inline std::size_t MoviFourccAt(const Bytes& file) {
    // Returns the first match found by scanning byte by byte, or 0 when there is none.
    for (std::size_t i = 0; i + 4 <= file.size(); ++i)
        if (std::memcmp(&file[i], "movi", 4) == 0) return i;
    return 0;
}

// A card recording region as the recorder writes it: the first sector with the fields at
// their fixed offsets, sector-aligned chunks from 512, the index on the sector at M + 500.
struct CardRecordingSpec {
    uint32_t fps = 10;
    uint32_t width = 1280;
    uint32_t height = 720;
    std::vector<Chunk> movie;
    std::optional<uint32_t> totalFrames;
    // These bytes are copied raw into the first sector at 310, 317 and 321.
    std::array<uint8_t, 6> start{26, 12, 1, 8, 30, 15};
    std::array<uint8_t, 3> gains{3, 4, 5};
    uint8_t byte321 = 0x5A;
};

struct CardRecording {
    Bytes bytes;                 // from the region's first byte through the index
    uint32_t movieListSize = 0;  // M
    // Entries as written, with offsets from the "movi" fourcc at 508.
    std::vector<IndexEntry> entries;
};

inline CardRecording BuildCardRecording(const CardRecordingSpec& spec) {
    CardRecording out;
    Bytes& b = out.bytes;
    // The first sector is a fixed 512-byte block: each field is written at its absolute offset,
    // and every byte left unwritten stays zero.
    b.assign(512, 0);
    uint8_t* s = b.data();
    // frames feeds both the avih total and the stream length, unlike BuildAvi, where the stream
    // length always counts the chunks.
    const uint32_t frames = spec.totalFrames.value_or(VideoChunks(spec.movie));
    std::memcpy(s, "RIFF", 4);
    std::memcpy(s + 8, "AVI ", 4);
    std::memcpy(s + 12, "LIST", 4);
    // hdrl content starts at 20, and 20 + 480 = 500, so it ends exactly where the movie LIST
    // begins.
    PutLE32(s + 16, 480);
    std::memcpy(s + 20, "hdrl", 4);
    std::memcpy(s + 24, "avih", 4);
    PutLE32(s + 28, 56);
    PutLE32(s + 32, spec.fps != 0 ? 1000000 / spec.fps : 0);
    PutLE32(s + 48, frames);
    PutLE32(s + 56, 2);
    PutLE32(s + 64, spec.width);
    PutLE32(s + 68, spec.height);
    std::memcpy(s + 88, "LIST", 4);
    // The video strl content runs from 96 to 96 + 260 = 356, where the audio strl LIST starts.
    PutLE32(s + 92, 260);
    std::memcpy(s + 96, "strl", 4);
    std::memcpy(s + 100, "strh", 4);
    PutLE32(s + 104, 56);
    std::memcpy(s + 108, "vidsMJPG", 8);
    PutLE32(s + 128, 1);
    PutLE32(s + 132, spec.fps);
    PutLE32(s + 140, frames);
    std::memcpy(s + 164, "strf", 4);
    PutLE32(s + 168, 40);
    PutLE32(s + 172, 40);
    PutLE32(s + 176, spec.width);
    PutLE32(s + 180, spec.height);
    PutLE16(s + 186, 24);
    std::memcpy(s + 212, "strd", 4);
    // strd's 136 bytes run from 220 to 356, so the raw bytes at 310..321 fall inside its payload.
    PutLE32(s + 216, 136);
    std::memcpy(s + 310, spec.start.data(), 6);
    std::memcpy(s + 317, spec.gains.data(), 3);
    s[321] = spec.byte321;
    std::memcpy(s + 356, "LIST", 4);
    // The audio strl content runs from 364 to 460, where JUNK starts; JUNK's 32 bytes then end at
    // 500.
    PutLE32(s + 360, 96);
    std::memcpy(s + 364, "strl", 4);
    std::memcpy(s + 368, "strh", 4);
    PutLE32(s + 372, 56);
    std::memcpy(s + 376, "auds", 4);
    PutLE32(s + 396, 1);
    PutLE32(s + 400, 8000);
    std::memcpy(s + 432, "strf", 4);
    PutLE32(s + 436, 20);
    PutLE16(s + 440, 17);
    PutLE16(s + 442, 1);
    PutLE32(s + 444, 8000);
    PutLE16(s + 454, 4);
    std::memcpy(s + 460, "JUNK", 4);
    PutLE32(s + 464, 32);
    // The movie list size at 504 is filled in only after the chunks are laid out.
    std::memcpy(s + 500, "LIST", 4);
    std::memcpy(s + 508, "movi", 4);

    for (const Chunk& c : spec.movie) {
        const uint32_t at = static_cast<uint32_t>(b.size());
        // An offset of at - 508 gives the first chunk, at 512, the value 4, as in the file form.
        // Every entry, audio included, gets flag 0x10.
        out.entries.push_back({c.tag, 0x10, at - 508, static_cast<uint32_t>(c.data.size())});
        AppendChunk(b, c.tag.c_str(), c.data);
        // Each chunk is zero-padded to the next 512 boundary. A chunk with 24 data bytes fills
        // 512..543, so the next chunk starts at 1024, offset 516.
        b.resize((b.size() + 511) / 512 * 512, 0);
    }
    const uint32_t indexSector = static_cast<uint32_t>(b.size());
    // With one chunk, the index sector is at 1024 and M is 524, so the index sits at M + 500.
    out.movieListSize = indexSector - 500;
    PutLE32(b.data() + 504, out.movieListSize);
    const uint32_t indexBytes = static_cast<uint32_t>(out.entries.size() * 16);
    // An 8-byte "00dc" header with value 0x10 opens the index sector ahead of idx1, whose size is
    // 16 bytes per entry.
    AppendTag(b, "00dc");
    Append32(b, 0x10);
    AppendTag(b, "idx1");
    Append32(b, indexBytes);
    for (const IndexEntry& e : out.entries) {
        AppendTag(b, e.tag.c_str());
        Append32(b, e.flags);
        Append32(b, e.offset);
        Append32(b, e.size);
    }
    // Written last: the total length minus the 8-byte RIFF header, covering everything through the
    // index.
    PutLE32(b.data() + 4, static_cast<uint32_t>(b.size() - 8));
    return out;
}

// A side-data area's header sector and records: signature, byte count, records.
inline Bytes CardArea(const char* signature, uint32_t count, const Bytes& records, uint32_t headerBytes) {
    // headerBytes must be at least 8 to hold the signature and count, and only a 12-byte header
    // gets 0x01020304 at 8. Padding then rounds up to whole sectors, at least one: 8 + 600 bytes
    // becomes 1024, and no records still gives 512.
    Bytes area(headerBytes, 0);
    std::memcpy(area.data(), signature, 4);
    PutLE32(area.data() + 4, count);
    if (headerBytes == 12) PutLE32(area.data() + 8, 0x01020304);
    area.insert(area.end(), records.begin(), records.end());
    area.resize(std::max<std::size_t>(512, (area.size() + 511) / 512 * 512), 0);
    return area;
}

}  // namespace qrn::test
