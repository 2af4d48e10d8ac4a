/*
 * Reads AVI recordings through a FileIOInstance. Open checks the RIFF header. Walk and
 * WalkTopLevel then go through the chunk tree once, keeping the stream headers, the first idx1
 * index and the places of the movi lists, and DeriveFormats turns those bytes into the video,
 * audio and wave formats. Each later read finds the next chunk of its kind in one of two ways,
 * chosen by UseIndex: by index entry number, kept in m_cursor, or by stepping through the movi
 * lists by file offset, kept in m_position. Each kind keeps its own place. m_frameCounter,
 * m_audioCounter and m_dummyFrames give the timestamps, and SeekVideo resets all these places and
 * sets them again from the index. Every read goes through ReadAt, which keeps to the size found at
 * Open.
 */
#include "container/reader/AVIDec.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/LittleEndian.h"
#include "container/ContainerTrace.h"

namespace qrn {
namespace {

// Packs four characters in file byte order, first character lowest, so a constant compares equal
// to GetLE32 of the same four bytes read from the file.
constexpr uint32_t FourCC(const char (&tag)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(tag[3])) << 24);
}

constexpr uint32_t kVideoTagCompressed = FourCC("00dc");
constexpr uint32_t kVideoTagPlain = FourCC("00db");
constexpr uint32_t kAudioTag = FourCC("01wb");

bool IsVideoTag(uint32_t tag) {
    return tag == kVideoTagCompressed || tag == kVideoTagPlain;
}
bool IsAudioTag(uint32_t tag) {
    return tag == kAudioTag;
}

// Main header ("avih") fields.
constexpr int kMicrosPerFrameAt = 0;
// Byte offsets inside the kept avih bytes; each field is read as a little-endian 32-bit value.
constexpr int kTotalFramesAt = 16;
constexpr int kWidthAt = 32;
constexpr int kHeightAt = 36;
// Stream header ("strh") fields.
constexpr int kHandlerAt = 4;
// Rate divided by scale gives GetFrameRate's frames per second.
constexpr int kScaleAt = 20;
constexpr int kRateAt = 24;
// BITMAPINFOHEADER bit count.
constexpr int kBitCountAt = 14;
// Index entry fields.
constexpr int kEntryOffsetAt = 8;
// Offsets inside one index entry; the tag is at 0, and the offset counts from the movi fourcc of
// the first movie list.
constexpr int kEntrySizeAt = 12;

constexpr uint64_t kNanosPerMicro = 1000;
constexpr uint64_t kNanosPerAudioChunk = 1000000000;  // one audio chunk per second

// Products of counters and durations that hostile headers can push past 64 bits wrap
// instead of overflowing a signed type.
int64_t WrappedProduct(uint64_t a, uint64_t b, uint64_t c) {
    return static_cast<int64_t>(a * b * c);
}

}  // namespace

// openMode is handed unchanged to the reader's Open on every Open call.
AVIDec::AVIDec(FileIOInstance& reader, std::string openMode)
    : m_reader(reader), m_openMode(std::move(openMode)) {}

// Closes the reader if a recording is still open.
AVIDec::~AVIDec() {
    Close();
}

// True only when the reader reports arriving exactly at position. Example: 5,000,000,000 is
// reached by an absolute seek to 2,147,483,647 and then two relative steps of 2,147,483,647 and
// 705,032,706.
bool AVIDec::SeekReader(FileIOInstance& reader, int64_t position) {
    constexpr int64_t kLargestSeek = std::numeric_limits<int32_t>::max();
    if (position < 0) return false;
    if (position <= kLargestSeek) return reader.Seek(static_cast<int32_t>(position), 0) == position;
    // The interface seeks by 32-bit offsets: reach farther positions in steps from the current one.
    if (reader.Seek(static_cast<int32_t>(kLargestSeek), 0) != kLargestSeek) return false;
    int64_t at = kLargestSeek;
    while (at < position) {
        const int64_t step = std::min(position - at, kLargestSeek);
        if (reader.Seek(static_cast<int32_t>(step), 1) != at + step) return false;
        at += step;
    }
    return true;
}

// A zero length only positions the reader; otherwise the full length must arrive.
bool AVIDec::ReadReaderAt(FileIOInstance& reader, int64_t position, void* buffer, uint32_t length) {
    if (!SeekReader(reader, position)) return false;
    return length == 0 || reader.Read(buffer, length) == length;
}

// Brings every parsed value back to its not-open state; used before and after a failed Open and by
// Close.
void AVIDec::ResetState() {
    m_fileSize = 0;
    m_mainHeader.fill(0);
    m_videoHeader.fill(0);
    m_audioHeader.fill(0);
    m_bitmapHeader.fill(0);
    m_waveBytes.fill(0);
    m_streamData.fill(0);
    m_odmlHeader.fill(0);
    m_hasVideoHeader = m_hasAudioHeader = m_hasStreamData = m_hasIndex = false;
    m_lastStream = 0;
    m_videoFormat = {};
    m_audioFormat = {};
    m_waveFormat = {};
    m_totalFrames = 0;
    m_microsPerFrame = 0;
    // Swapping with an empty vector frees the storage as well, which clear() would keep.
    std::vector<MovieList>().swap(m_movieLists);
    std::vector<uint8_t>().swap(m_index);
    m_cursor.fill(0);
    m_position.fill(0);
    m_frameCounter = 0;
    m_audioCounter = 0;
    m_audioBytes = 0;
    m_dummyFrames = 0;
}

bool AVIDec::ReadAt(int64_t position, void* buffer, uint32_t length) {
    // Nothing is read beyond the recording's own end, whatever lies behind it on the device.
    if (position < 0 || position + static_cast<int64_t>(length) > m_fileSize) return false;
    return ReadReaderAt(m_reader, position, buffer, length);
}

// On every failure the reader is closed and the state reset, so m_open stays false.
int AVIDec::Open(const std::string& path, bool parse) {
    if (m_open) Close();
    ResetState();
    // errno is cleared so that a failure the reader does not report through errno is told apart
    // and printed as "cannot be opened".
    errno = 0;
    if (m_reader.Open(path, m_openMode) == nullptr) {
        const int error = errno;
        std::fprintf(stderr, "open %s: %s\n", path.c_str(),
                     error != 0 ? std::strerror(error) : "cannot be opened");
        return -1;
    }
    // The value of Tell(2) is kept as the file size that bounds every ReadAt.
    m_fileSize = m_reader.Tell(2);
    uint8_t head[12];
    // The first 12 bytes must be RIFF, a size, and AVI or AVIX as the form type.
    if (m_fileSize < 12 || !ReadAt(0, head, sizeof head) || !TagIs(head, "RIFF", 4) ||
        !(TagIs(head + 8, "AVI ", 4) || TagIs(head + 8, "AVIX", 4))) {
        CONTAINER_TRACE("AVIDec::avi_open_read - %s is not an AVI file \n", path.c_str());
        m_reader.Close();
        ResetState();
        return -1;
    }
    m_open = true;
    // With parse false nothing is walked: the formats stay zero and no movi list exists, so every
    // read finds nothing.
    if (!parse) return 0;

    // The first RIFF ends after its 8-byte header plus its declared size; a size of 1000 puts the
    // next top-level chunk at 1008. Walk covers the first RIFF from offset 0, then WalkTopLevel
    // continues from riffEnd.
    const int64_t riffEnd = 8 + static_cast<int64_t>(GetLE32(head + 4));
    Walk(0, 0, m_fileSize);
    WalkTopLevel(riffEnd);
    DeriveFormats();

    // A zero frame count or an empty index is only traced; the recording still opens.
    if (m_totalFrames == 0 || m_index.empty())
        CONTAINER_TRACE("AVIDec::avi_open_read - totoal frame == %d index count %d \n",
                        static_cast<int>(m_totalFrames), static_cast<int>(GetIndexCount()));
    if (m_movieLists.empty()) {
        CONTAINER_TRACE("AVIDec::avi_open_read - no movi chunk");
        Close();
        return -1;
    }
    if (m_videoFormat.width > kMaxPictureSide || m_videoFormat.height > kMaxPictureSide) {
        // Every frame record holds width x height x 3 bytes: a forged size must not make one.
        CONTAINER_TRACE("AVIDec::avi_open_read - picture %u x %u is larger than %u x %u \n",
                        m_videoFormat.width, m_videoFormat.height, kMaxPictureSide, kMaxPictureSide);
        Close();
        return -1;
    }
    // Every kind's scan starts at the first movie list's data.
    m_position.fill(m_movieLists.front().start);
    return 0;
}

void AVIDec::Close() {
    if (m_open) m_reader.Close();
    m_open = false;
    ResetState();
}

// One chunk at `position` and, for lists, what it holds. The result is how far the caller
// moves on (the chunk's size plus its header), or -1 when it cannot move on from here.
int64_t AVIDec::Walk(int64_t position, int depth, int64_t limit) {
    // Holds the 8-byte chunk header and, for lists, the 4-byte list type after it.
    uint8_t header[12];
    // -1 when the header would cross limit, the parent's end, or cannot be read.
    if (position + 8 > limit || !ReadAt(position, header, 8)) return -1;
    const uint32_t size = GetLE32(header + 4);
    // step uses the declared size unclamped, so a parent moves past the whole child even when the
    // child overruns the file; the parent's loop then stops at its own end.
    const int64_t step = 8 + static_cast<int64_t>(size);

    if (TagIs(header, "RIFF", 4) || TagIs(header, "LIST", 4)) {
        // A list too short to have a type, or whose type cannot be read, is stepped over whole.
        if (size < 4 || !ReadAt(position + 8, header + 8, 4)) return step;
        if (TagIs(header + 8, "movi", 4)) {
            if (m_movieLists.size() >= kMaxMovieLists) {
                CONTAINER_TRACE("AVIDec::avi_open_read - more than %zu movie lists, the rest is ignored \n",
                                kMaxMovieLists);
                return step;
            }
            MovieList list;
            // Data starts after the 8-byte header and the movi fourcc. Example: a movi list at 100
            // declaring 5000 bytes in a 3000-byte file starts at 112 and keeps min(4996, 2888) =
            // 2888 bytes.
            list.start = position + 12;
            list.size = std::max<int64_t>(0, std::min<int64_t>(size - 4, m_fileSize - list.start));
            // Grown 16 entries at a time: a file never makes the table much larger than its lists.
            if (m_movieLists.size() == m_movieLists.capacity())
                m_movieLists.reserve(m_movieLists.size() + 16);
            m_movieLists.push_back(list);
            return step;
        }
        // Deeper lists are not entered, which bounds the recursion depth whatever the file
        // declares.
        if (depth >= kMaxWalkDepth) {
            CONTAINER_TRACE("AVIDec::avi_open_read - lists nested deeper than %d at %lld are skipped \n",
                            kMaxWalkDepth, static_cast<long long>(position));
            return step;
        }
        // Children are walked only up to the list's end or the file's end, whichever comes first.
        const int64_t end = std::min(position + step, m_fileSize);
        int64_t at = position + 12;
        while (at + 8 <= end) {
            const int64_t moved = Walk(at, depth + 1, end);
            if (moved <= 0) break;  // no progress: on to the list's end
            at += moved;
        }
        return step;
    }
    // Other chunks go to KeepChunk, which answers false for tags it neither keeps nor knows as
    // stream data.
    const bool known = KeepChunk(header, position + 8, size);
    // An unknown empty chunk gives -1, which ends the enclosing list's loop; a known tag of size 0
    // still moves on by 8.
    if (!known && size == 0) return -1;
    return step;
}

// True for the header chunks handled here and for video or audio data tags, false for every other
// tag.
bool AVIDec::KeepChunk(const uint8_t* tag, int64_t dataAt, uint32_t size) {
    // Fixed-size records are copied only as far as the chunk and the file hold them; the rest
    // stays zero instead of being taken from whatever follows.
    auto keep = [&](uint8_t* out, std::size_t capacity) {
        std::memset(out, 0, capacity);
        const int64_t available = std::max<int64_t>(0, m_fileSize - dataAt);
        // The length is the smallest of the declared size, the buffer and what the file still
        // holds; sizes 56, 64 and 30 give 30.
        const uint32_t length =
            static_cast<uint32_t>(std::min<int64_t>({size, static_cast<int64_t>(capacity), available}));
        // A failed read leaves all zeros rather than a partial copy.
        if (length > 0 && !ReadAt(dataAt, out, length)) std::memset(out, 0, capacity);
    };
    if (TagIs(tag, "avih", 4)) {
        keep(m_mainHeader.data(), m_mainHeader.size());
    } else if (TagIs(tag, "strh", 4)) {
        // The stream type fourcc at the start of strh decides the stream; a later header of the
        // same type replaces the earlier one.
        std::array<uint8_t, kStreamHeaderBytes> header{};
        keep(header.data(), header.size());
        if (TagIs(header.data(), "vids", 4)) {
            m_videoHeader = header;
            m_hasVideoHeader = true;
            m_lastStream = 'v';
        } else if (TagIs(header.data(), "auds", 4)) {
            m_audioHeader = header;
            m_hasAudioHeader = true;
            m_lastStream = 'a';
        } else {
            // An unknown stream type makes the following strf go unkept.
            m_lastStream = 0;
        }
    } else if (TagIs(tag, "strf", 4)) {
        // strf carries no type of its own, so m_lastStream matches it to the strh just before it.
        if (m_lastStream == 'v') keep(m_bitmapHeader.data(), m_bitmapHeader.size());
        if (m_lastStream == 'a') keep(m_waveBytes.data(), m_waveBytes.size());
    } else if (TagIs(tag, "strd", 4)) {
        // A strd of any other size is ignored, and GetStreamData keeps returning null.
        if (size == kStreamDataBytes) {
            keep(m_streamData.data(), m_streamData.size());
            m_hasStreamData = true;
        }
    } else if (TagIs(tag, "dmlh", 4)) {
        keep(m_odmlHeader.data(), m_odmlHeader.size());
    } else if (TagIs(tag, "idx1", 4)) {
        LoadIndex(dataAt, size);
    } else {
        const uint32_t value = GetLE32(tag);
        return IsVideoTag(value) || IsAudioTag(value);
    }
    return true;
}

void AVIDec::LoadIndex(int64_t dataAt, uint32_t size) {
    if (m_hasIndex) return;  // the first index is the recording's
    // Set before reading, so an empty or failed first index still blocks every later idx1 chunk.
    m_hasIndex = true;
    // An index never holds more entries than the file has room for.
    const int64_t available = std::max<int64_t>(0, m_fileSize - dataAt);
    // Whole entries only: the smaller of the declared size and the rest of the file, rounded down
    // to a multiple of kIndexEntryBytes.
    const int64_t bytes = std::min<int64_t>(size, available) / kIndexEntryBytes * kIndexEntryBytes;
    if (bytes < static_cast<int64_t>(size / kIndexEntryBytes * kIndexEntryBytes))
        CONTAINER_TRACE("AVIDec::avi_open_read - index of %u entries cut to %u by the end of the file \n",
                        size / static_cast<uint32_t>(kIndexEntryBytes),
                        static_cast<uint32_t>(bytes / static_cast<int64_t>(kIndexEntryBytes)));
    if (bytes == 0) return;
    m_index.resize(static_cast<std::size_t>(bytes));
    if (!ReadAt(dataAt, m_index.data(), static_cast<uint32_t>(bytes))) {
        CONTAINER_TRACE("AVIDec::avi_open_read - reading the index failed \n");
        std::vector<uint8_t>().swap(m_index);
    }
}

// After the first RIFF: the "AVIX" extensions that continue the movie data, and an index
// written just after the RIFF instead of inside it. The first other chunk ends the movie part
// (the side-data chunks follow).
void AVIDec::WalkTopLevel(int64_t position) {
    uint8_t header[12];
    // Stops at the file's end, at an unreadable header, or at the first chunk that is neither an
    // AVIX RIFF nor a first idx1.
    while (position + 8 <= m_fileSize && ReadAt(position, header, 8)) {
        const uint32_t size = GetLE32(header + 4);
        if (TagIs(header, "RIFF", 4) && size >= 4 && ReadAt(position + 8, header + 8, 4) &&
            TagIs(header + 8, "AVIX", 4)) {
            // An AVIX RIFF is walked like the first one, so its movi lists are added after the
            // earlier ones.
            Walk(position, 0, m_fileSize);
        } else if (TagIs(header, "idx1", 4) && !m_hasIndex) {
            // An idx1 found after an index was already taken falls to the else branch and ends the
            // walk.
            LoadIndex(position + 8, size);
        } else {
            return;
        }
        position += 8 + static_cast<int64_t>(size);
    }
}

void AVIDec::DeriveFormats() {
    // Both are 0 when the file had no avih, since ResetState zeroed the header bytes.
    m_microsPerFrame = GetLE32(&m_mainHeader[kMicrosPerFrameAt]);
    m_totalFrames = GetLE32(&m_mainHeader[kTotalFramesAt]);

    uint32_t videoId = kVideoFormatNone;
    uint32_t bitsPerPixel = 0;
    if (m_hasVideoHeader) {
        const uint8_t* handler = &m_videoHeader[kHandlerAt];
        const uint16_t bitCount = GetLE16(&m_bitmapHeader[kBitCountAt]);
        // Only MJPG, or a zero handler with 15 or 24 bits per pixel, is recognised; anything else
        // leaves kVideoFormatNone.
        if (TagIs(handler, "MJPG", 4)) {
            videoId = kVideoFormatMjpeg;
        } else if (GetLE32(handler) == 0 && bitCount == 15) {
            videoId = kVideoFormatRgb555;
            bitsPerPixel = 16;  // 5:5:5 pixels take two bytes
        } else if (GetLE32(handler) == 0 && bitCount == 24) {
            videoId = kVideoFormatBgr24;
            bitsPerPixel = 24;
        }
    }
    m_videoFormat.formatId = videoId;
    m_videoFormat.width = GetLE32(&m_mainHeader[kWidthAt]);
    m_videoFormat.height = GetLE32(&m_mainHeader[kHeightAt]);
    m_videoFormat.bytesPerLine =
        static_cast<uint32_t>(static_cast<uint64_t>(m_videoFormat.width) * bitsPerPixel / 8);

    // The wave format is filled even without an audio stream, from zeroed bytes when no strf was
    // kept.
    const uint8_t* wave = m_waveBytes.data();
    m_waveFormat.formatTag = GetLE16(wave);
    m_waveFormat.channels = GetLE16(wave + 2);
    m_waveFormat.samplesPerSecond = GetLE32(wave + 4);
    m_waveFormat.averageBytesPerSecond = GetLE32(wave + 8);
    m_waveFormat.blockAlign = GetLE16(wave + 12);
    m_waveFormat.bitsPerSample = GetLE16(wave + 14);

    uint32_t audioId = 0;
    if (m_hasAudioHeader) {
        const uint16_t tag = m_waveFormat.formatTag;
        const uint16_t bits = m_waveFormat.bitsPerSample;
        // The id is 1 or 3 by sample size, plus one for more than one channel: 16-bit stereo PCM
        // gives 4, 4-bit mono IMA ADPCM gives 1. Other tags or sizes give 0, meaning no audio.
        if (tag == kWaveFormatPcm || tag == 2) {
            audioId = bits == 8 ? 1 : bits == 16 ? 3 : 0;
        } else if (tag == kWaveFormatImaAdpcm) {
            audioId = bits == 4 ? 1 : bits == 8 ? 3 : 0;
        }
        if (audioId != 0 && m_waveFormat.channels > 1) ++audioId;
    }
    m_audioFormat.formatId = audioId;
    m_audioFormat.sampleRate = audioId != 0 ? m_waveFormat.samplesPerSecond : 0;
}

const VideoFormat* AVIDec::GetVideoFormat() const {
    return m_open ? &m_videoFormat : nullptr;
}

const AudioFormat* AVIDec::GetAudioFormat() const {
    return m_open && m_audioFormat.formatId != 0 ? &m_audioFormat : nullptr;
}

const WaveFormat* AVIDec::GetWaveFormat() const {
    return m_open ? &m_waveFormat : nullptr;
}

const std::array<uint8_t, AVIDec::kStreamDataBytes>* AVIDec::GetStreamData() const {
    return m_open && m_hasStreamData ? &m_streamData : nullptr;
}

// Turns index entry i into the data position and size of its chunk; entries address only the first
// movie list.
AVIDec::Found AVIDec::FromIndexEntry(uint64_t i) const {
    const uint8_t* entry = IndexEntry(i);
    Found found;
    found.tag = GetLE32(entry);
    const uint32_t offset = GetLE32(entry + kEntryOffsetAt);
    const uint32_t size = GetLE32(entry + kEntrySizeAt);
    const MovieList& first = m_movieLists.front();
    // The chunk's data must lie inside the first movie data list (offsets count from its
    // "movi" fourcc, four bytes before its start); otherwise the chunk counts as empty.
    if (static_cast<int64_t>(offset) + 4 + size > first.size) {
        CONTAINER_TRACE("AVIDec - index entry %llu (offset %u, size %u) points past the movie data \n",
                        static_cast<unsigned long long>(i), offset, size);
        return found;
    }
    found.size = size;
    // offset points at the chunk header counted from the movi fourcc (start - 4), so the data is
    // at start - 4 + offset + 8. Offset 4 names the first chunk, whose data is at start + 8.
    found.dataAt = first.start + offset + 4;
    return found;
}

bool AVIDec::Matches(Kind kind, uint32_t tag) {
    switch (kind) {
        case kVideo:
            return IsVideoTag(tag);
        case kAudio:
            return IsAudioTag(tag);
        default:
            return IsVideoTag(tag) || IsAudioTag(tag);
    }
}

// m_cursor[kind] is the next entry number to look at. After a hit it moves one past; at the end it
// stays on the count, so later calls return false at once.
bool AVIDec::FindInIndex(Kind kind, Found* found) {
    const uint64_t count = GetIndexCount();
    for (uint64_t i = m_cursor[kind]; i < count; ++i) {
        if (!Matches(kind, GetLE32(IndexEntry(i)))) continue;
        m_cursor[kind] = i + 1;
        *found = FromIndexEntry(i);
        return true;
    }
    m_cursor[kind] = count;
    return false;
}

// m_position[kind] is a chunk header offset. Lists wholly before it are skipped, and a position
// before a list moves to the list's start.
bool AVIDec::FindByPosition(Kind kind, Found* found) {
    int64_t position = m_position[kind];
    for (const MovieList& list : m_movieLists) {
        const int64_t end = list.start + list.size;
        if (position >= end) continue;
        position = std::max(position, list.start);
        uint8_t header[8];
        // A nested LIST inside movi is stepped over as one chunk, since its tag matches no kind.
        while (position + 8 <= end && ReadAt(position, header, sizeof header)) {
            const uint32_t tag = GetLE32(header);
            const uint32_t size = GetLE32(header + 4);
            const int64_t next = position + 8 + static_cast<int64_t>(size);
            if (next > end) {
                // A chunk that does not fit its list ends the list: its data is not the list's.
                CONTAINER_TRACE("AVIDec - chunk at %lld of %u bytes runs past its movie list \n",
                                static_cast<long long>(position), size);
                break;
            }
            const int64_t dataAt = position + 8;
            position = next;
            if (Matches(kind, tag)) {
                m_position[kind] = position;
                found->tag = tag;
                found->size = size;
                found->dataAt = dataAt;
                return true;
            }
        }
        position = end;
    }
    // When nothing matches, the position stays at the end of the last list, so later calls return
    // false.
    m_position[kind] = position;
    return false;
}

bool AVIDec::FindNext(Kind kind, Found* found) {
    if (m_movieLists.empty()) return false;
    return UseIndex() ? FindInIndex(kind, found) : FindByPosition(kind, found);
}

// Returns the bytes read into buffer: 0 for an empty or out-of-range chunk, a zero capacity or a
// failed read. A larger chunk is cut, so 70,000 bytes into 65,536 give 65,536.
uint32_t AVIDec::ReadData(const Found& found, uint8_t* buffer, uint32_t capacity, const char* what) {
    if (found.dataAt < 0 || found.size == 0) return 0;
    const uint32_t length = std::min(found.size, capacity);
    if (length < found.size)
        CONTAINER_TRACE("AVIDec::%s - chunk of %u bytes cut to the record's %u bytes \n", what, found.size,
                        capacity);
    if (length == 0) return 0;
    if (!ReadAt(found.dataAt, buffer, length)) {
        CONTAINER_TRACE("AVIDec::%s - reading %u bytes at %lld failed \n", what, length,
                        static_cast<long long>(found.dataAt));
        return 0;
    }
    return length;
}

// Returns chunks of either kind in file order. A new record gets width x height x 3 bytes, which
// the size check in Open bounds; an existing record keeps its capacity.
bool AVIDec::ReadChunk(std::unique_ptr<ChunkRecord>& record) {
    if (!m_open) return false;
    Found found;
    if (!FindNext(kAnyChunk, &found)) return false;
    if (!record) {
        const uint64_t capacity = static_cast<uint64_t>(m_videoFormat.width) * m_videoFormat.height * 3;
        record = std::make_unique<ChunkRecord>(static_cast<uint32_t>(capacity));
    }
    record->tag = found.tag;
    record->size =
        ReadData(found, record->data.data(), static_cast<uint32_t>(record->data.size()), "ReadChunk");
    // Any chunk that is not video counts as audio, since kAnyChunk matches only these two kinds.
    if (IsVideoTag(found.tag))
        ++m_frameCounter;
    else
        ++m_audioCounter;
    return true;
}

void AVIDec::FreeChunk(std::unique_ptr<ChunkRecord>& record) {
    record.reset();
}

// Shared by the video readers: created receives a record only when one is made here; a non-null
// into is filled instead.
bool AVIDec::ReadVideoFrame(VideoFrameRecord** created, VideoFrameRecord* into, uint32_t skip) {
    if (!m_open) return false;
    // A recording whose header counts no frames gives its first frame only.
    if (m_totalFrames == 0 && m_frameCounter > 0) return false;
    Found found;
    // Each skipped frame still moves the frame counter, so timestamps follow the frame's place in
    // the file.
    for (uint32_t n = 0; n < skip; ++n) {
        if (!FindNext(kVideo, &found)) return false;
        ++m_frameCounter;
    }
    if (!FindNext(kVideo, &found)) return false;

    VideoFrameRecord* record = into;
    if (record == nullptr) {
        record = VideoFrameRecord::Create(m_videoFormat);
        if (record == nullptr) return false;
        *created = record;
    }
    const bool readable =
        m_videoFormat.formatId == kVideoFormatMjpeg || m_videoFormat.formatId == kVideoFormatJpeg;
    // Frames of other formats are recognised but not read: nothing is claimed in the buffer.
    record->dataSize = readable ? ReadData(found, record->Data(), record->Capacity(), "ReadVideo") : 0;
    // frameNumber is the counter before this read, so the first frame after Open is 0.
    record->frameNumber = m_frameCounter;
    // m_dummyFrames, set by SeekVideo, shifts the stamp. With 33,333 microseconds per frame, no
    // dummy frames and counter 30, it is 30 x 33,333 x 1,000 = 999,990,000 ns.
    record->timestamp = WrappedProduct(m_dummyFrames + m_frameCounter, m_microsPerFrame, kNanosPerMicro);
    ++m_frameCounter;
    return true;
}

bool AVIDec::ReadVideoInto(VideoFrameRecord* record, uint32_t skip) {
    if (record == nullptr) return false;
    return ReadVideoFrame(nullptr, record, skip);
}

bool AVIDec::ReadVideo(VideoFrameRecord** record, uint32_t skip) {
    if (record == nullptr) return false;
    // Passing *record refills an existing record; a null *record makes ReadVideoFrame create one
    // and store it back.
    return ReadVideoFrame(record, *record, skip);
}

bool AVIDec::ReadNextVideo(VideoFrameRecord** record) {
    return ReadVideo(record, 0);
}

// Moves the video place and counter without reading data; on the first frame it cannot find it
// returns false, keeping the frames already skipped.
bool AVIDec::SkipVideo(uint32_t frames) {
    if (!m_open) return false;
    if (m_totalFrames == 0 && m_frameCounter > 0) return false;
    Found found;
    for (uint32_t n = 0; n < frames; ++n) {
        if (!FindNext(kVideo, &found)) return false;
        ++m_frameCounter;
    }
    return true;
}

// At 30 fps with entries V0..V29, A0, V30..V59, A1, a cursor of 31 after A0 makes the guess 61,
// which is A1. A miss falls back on FindNext from the cursor.
bool AVIDec::FindAudio(Found* found) {
    if (UseIndex() && !m_movieLists.empty()) {
        // Audio follows each second of video: try the entry one second's frames on first.
        const uint64_t guess = static_cast<uint64_t>(GetFrameRate()) + m_cursor[kAudio];
        if (guess < GetIndexCount() && IsAudioTag(GetLE32(IndexEntry(guess)))) {
            m_cursor[kAudio] = guess + 1;
            *found = FromIndexEntry(guess);
            return true;
        }
    }
    return FindNext(kAudio, found);
}

// Needs a nonzero frame count. With into null, the record in grown is made or enlarged to the
// chunk's size, so nothing is cut; with into, the chunk is cut to its capacity.
bool AVIDec::ReadAudioChunk(AudioFrameRecord* into, std::unique_ptr<AudioFrameRecord>* grown) {
    if (!m_open || m_totalFrames == 0) return false;
    Found found;
    if (!FindAudio(&found)) return false;
    AudioFrameRecord* record = into;
    if (record == nullptr) {
        if (!*grown)
            *grown = std::make_unique<AudioFrameRecord>(found.size);
        else if ((*grown)->Capacity() < found.size)
            (*grown)->data.resize(found.size);
        record = grown->get();
    }
    record->formatId = m_audioFormat.formatId;
    record->sampleRate = m_audioFormat.sampleRate;
    record->dataSize = ReadData(found, record->data.data(), record->Capacity(),
                                into != nullptr ? "ReadAudioInto" : "ReadAudio");
    // Each chunk stands for one second, so chunk 2 is stamped 2,000,000,000 ns.
    record->timestamp = WrappedProduct(m_audioCounter, kNanosPerAudioChunk, 1);
    // Counts the chunk's full size even when the record cut it.
    m_audioBytes += found.size;
    ++m_audioCounter;
    return true;
}

bool AVIDec::ReadAudioInto(AudioFrameRecord* record) {
    if (record == nullptr) return false;
    return ReadAudioChunk(record, nullptr);
}

bool AVIDec::ReadAudio(std::unique_ptr<AudioFrameRecord>& record) {
    return ReadAudioChunk(nullptr, &record);
}

// Moves the audio place and counter without reading; m_audioBytes stays as it is.
bool AVIDec::SkipAudio() {
    if (!m_open || m_totalFrames == 0) return false;
    Found found;
    if (!FindAudio(&found)) return false;
    ++m_audioCounter;
    return true;
}

void AVIDec::ReleaseVideo(VideoFrameRecord* record) {
    if (record != nullptr) record->Release();
}

void AVIDec::ReleaseAudio(std::unique_ptr<AudioFrameRecord>& record) {
    record.reset();
}

int64_t AVIDec::GetFrameDuration() const {
    // 33,333 microseconds per frame give 33,333,000 ns.
    return m_open ? static_cast<int64_t>(m_microsPerFrame) * static_cast<int64_t>(kNanosPerMicro) : 0;
}

uint32_t AVIDec::GetFrameRate() const {
    if (!m_open) return 0;
    const uint32_t scale = GetLE32(&m_videoHeader[kScaleAt]);
    // Integer division: rate 30000 over scale 1001 gives 29; a zero scale gives 0.
    return scale != 0 ? GetLE32(&m_videoHeader[kRateAt]) / scale : 0;
}

uint32_t AVIDec::GetTotalFrames() const {
    return m_open ? m_totalFrames : 0;
}

int64_t AVIDec::GetPosition() const {
    // Counts only frames read or skipped, without SeekVideo's dummy frames, unlike the frame
    // timestamps.
    return m_open ? WrappedProduct(m_frameCounter, m_microsPerFrame, kNanosPerMicro) : 0;
}

// Every place and counter is reset first, so even a failing seek leaves reads at the first frame.
int64_t AVIDec::SeekVideo(uint32_t target) {
    if (!m_open) return -1;
    const uint32_t fps = GetFrameRate();
    m_frameCounter = 0;
    m_audioCounter = 0;
    m_audioBytes = 0;
    m_dummyFrames = 0;
    const int64_t start = m_movieLists.empty() ? 0 : m_movieLists.front().start;
    m_position.fill(start);
    m_cursor.fill(0);
    // Without an index, a frame count or a movie list the seek returns -1; an index taken but left
    // empty gives frame 0.
    if (!m_hasIndex || m_totalFrames == 0 || m_movieLists.empty()) return -1;
    if (m_index.empty()) return 0;

    // A seek lands on the first video frame after an audio chunk, so that sound restarts with
    // the second the picture starts in.
    const uint64_t count = GetIndexCount();
    uint64_t frames = 0;  // video entries seen
    bool haveCandidate = false, afterAudio = false, reached = false, haveResult = false;
    uint64_t candidateEntry = 0, candidateFrame = 0, resultEntry = 0, resultFrame = 0;
    // The candidate is the first video entry, replaced by the first video entry after each audio
    // entry. Once frame target is reached, the next audio entry ends the scan with the candidate.
    // If more than 30 frames pass after target without audio, the entry of frame target + 31 is
    // taken instead.
    for (uint64_t e = 0; e < count; ++e) {
        const uint8_t* entry = IndexEntry(e);
        const uint32_t tag = GetLE32(entry);
        if (IsVideoTag(tag)) {
            if (!haveCandidate || afterAudio) {
                haveCandidate = true;
                afterAudio = false;
                candidateEntry = e;
                candidateFrame = frames;
            }
            if (frames >= target) {
                reached = true;
                if (frames > static_cast<uint64_t>(target) + 30) {
                    resultEntry = e;
                    resultFrame = frames;
                    haveResult = true;
                    break;
                }
            }
            ++frames;
        } else if (IsAudioTag(tag)) {
            // Each audio entry passed moves the audio cursor onto that entry and its header (start
            // - 4 + offset), so the next audio read returns it; the entry that ends the scan is
            // not counted in m_audioCounter.
            m_audioBytes += GetLE32(entry + kEntrySizeAt);
            m_position[kAudio] = start + GetLE32(entry + kEntryOffsetAt) - 4;
            m_cursor[kAudio] = e;
            afterAudio = true;
            if (reached) {
                resultEntry = candidateEntry;
                resultFrame = candidateFrame;
                haveResult = true;
                break;
            }
            ++m_audioCounter;
        } else {
            CONTAINER_TRACE("AVIDec::SeekVideo data error index %d \n", static_cast<int>(e));
        }
    }
    // With no result, the last candidate is taken, as when the index ends first.
    if (!haveResult && haveCandidate) {
        resultEntry = candidateEntry;
        resultFrame = candidateFrame;
        haveResult = true;
    }
    // No video entry at all: frame 0, with the audio counters as the scan left them.
    if (!haveResult) return m_frameCounter;

    const uint64_t f = resultFrame;
    m_frameCounter = static_cast<uint32_t>(f);
    // All three cursors point at the result entry, and the video and any-chunk positions at its
    // header, so the next video read returns that frame.
    m_cursor[kVideo] = m_cursor[kAudio] = m_cursor[kAnyChunk] = resultEntry;
    m_position[kVideo] = m_position[kAnyChunk] =
        start + GetLE32(IndexEntry(resultEntry) + kEntryOffsetAt) - 4;
    if (fps == 0) return static_cast<int64_t>(f);  // no seconds to align sound to

    // With the layout above at 30 fps, target 45 ends at A1 with result frame 30 and one audio
    // chunk counted. m = 1 matches, so 30 is returned.
    uint64_t m = f / fps;
    if (m == m_audioCounter && f % fps == 0) return static_cast<int64_t>(f);
    if (f % fps != 0) {
        // Picture starts inside a second: count the missing frames of that second as shown.
        m_dummyFrames = fps - f % fps;
        CONTAINER_TRACE("AVIDec::SeekVideo - Add dummy frames %d \n", static_cast<int>(m_dummyFrames));
        ++m;
    }
    if (m != m_audioCounter)
        CONTAINER_TRACE(
            "AVIDec::SeekVideo - audio data does not match video data, video frames %d, time %d , audio "
            "count %d \n",
            static_cast<int>(f), static_cast<int>(m), static_cast<int>(m_audioCounter));
    if (m_audioCounter < m) {
        CONTAINER_TRACE("AVIDec::SeekVideo - update audio from %d to %d \n", static_cast<int>(m_audioCounter),
                        static_cast<int>(m));
        m_audioCounter = static_cast<uint32_t>(m);
    } else if (m_audioCounter > m) {
        // When more audio than whole seconds of video was passed, each extra chunk adds one second
        // of dummy frames, keeping frame and audio stamps together.
        m_dummyFrames += (m_audioCounter - m) * fps;
        CONTAINER_TRACE("AVIDec::SeekVideo - Add dummy frames %d again \n", static_cast<int>(m_dummyFrames));
    }
    return static_cast<int64_t>(f);
}

}  // namespace qrn
