/*
 * Writes an AVI file chunk by chunk through the FileIOInstance writer. Open validates the formats,
 * computes the header size and writes a header with zero counts; WriteVideo, WriteDummyVideo and
 * WriteAudio then add chunks at m_nextChunkOffset, keeping 16-byte index entries in memory while
 * in the first RIFF. When video pushes the movie data past m_extensionLimit, EncSwitchExtension
 * starts an "AVIX" RIFF whose placeholder header is rewritten with real sizes when it is closed.
 * Finish ends the movie data, AppendChunk may add chunks after it, and Close rewrites the main
 * header with the final counts before closing.
 */
#include "container/writer/AVIEnc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "base/LittleEndian.h"
#include "container/ContainerTrace.h"

namespace qrn {

namespace {

// Sizes of the header lists, in the order they are written.
constexpr uint32_t kMainListSize = 88;
// The main list is the 12-byte RIFF head, the 12-byte "hdrl" head and the 8+56-byte "avih" (88); a
// stream list is a 12-byte head plus the 8+48-byte "strh", then "strf" of 8+40 for video (116) or
// 8+16 for audio (92); the OpenDML list is 12+8+4 (24).
constexpr uint32_t kVideoListSize = 116;
constexpr uint32_t kAudioListSize = 92;
constexpr uint32_t kOdmlListSize = 24;
// The LIST tag, size and "movi" fourcc that end the header.
constexpr uint32_t kMovieListHeaderSize = 12;
// RIFF, size, "AVIX", LIST, size, "movi": six 4-byte fields.
constexpr uint32_t kExtensionHeaderSize = 24;
constexpr uint32_t kChunkHeaderSize = 8;
constexpr uint32_t kIndexEntrySize = 16;
// Index capacity grows by 256 entries, 4096 bytes, at a time.
constexpr uint32_t kIndexGrowEntries = 256;

// Main header ("avih" data) fields.
constexpr int kAvihMicroSecPerFrame = 0;
constexpr int kAvihMaxBytesPerSec = 4;
constexpr int kAvihFlags = 12;
constexpr int kAvihTotalFrames = 16;
constexpr int kAvihStreams = 24;
constexpr int kAvihWidth = 32;
constexpr int kAvihHeight = 36;
constexpr uint32_t kAvihFlagHasIndex = 0x10;

// Stream header ("strh" data, 48 bytes kept) fields.
constexpr int kStrhType = 0;
constexpr int kStrhHandler = 4;
constexpr int kStrhScale = 20;
constexpr int kStrhRate = 24;
constexpr int kStrhLength = 32;
constexpr int kStrhSampleSize = 44;

// Index entry fields.
constexpr int kEntryTag = 0;
constexpr int kEntryFlags = 4;
constexpr int kEntryOffset = 8;
constexpr int kEntrySize = 12;
constexpr uint32_t kVideoEntryFlags = 0x12;

constexpr uint64_t kMaxU32 = std::numeric_limits<uint32_t>::max();

// Header size fields are capped at 0xFFFFFFFF instead of wrapping.
uint32_t Saturate32(uint64_t value) {
    return value > kMaxU32 ? static_cast<uint32_t>(kMaxU32) : static_cast<uint32_t>(value);
}

void PutTag(uint8_t* p, const char* tag) {
    std::memcpy(p, tag, 4);
}

// The head of a stream's "strl" list of `listSize` bytes at `p`, with the stream type of its
// 48-byte "strh"; returns where the "strh" data begins.
uint8_t* PutStreamListHead(uint8_t* p, uint32_t listSize, const char* type) {
    PutTag(p, "LIST");
    // List sizes count from the fourcc after the size field, so the 8 bytes of LIST tag and size
    // are left out.
    PutLE32(p + 4, listSize - 8);
    PutTag(p + 8, "strl");
    PutTag(p + 12, "strh");
    PutLE32(p + 16, 48);
    uint8_t* strh = p + 20;
    PutTag(strh + kStrhType, type);
    return strh;
}

// Channels and bits per sample of an audio format id; false for an id the writer does not know.
bool AudioLayout(uint32_t formatId, uint32_t& channels, uint32_t& bits) {
    // Indexed by format id: id 4 gives 2 channels of 16 bits, so 48000 Hz makes 2*16*48000/8 =
    // 192000 bytes per second.
    static constexpr uint32_t kChannels[] = {0, 1, 2, 1, 2, 1, 2};
    static constexpr uint32_t kBits[] = {0, 8, 8, 16, 16, 16, 16};
    // Ids past the table are refused; Open never looks up id 0, which it treats as no audio.
    if (formatId >= std::size(kChannels)) return false;
    channels = kChannels[formatId];
    bits = kBits[formatId];
    return true;
}

uint16_t BitmapBitCount(uint32_t videoFormatId) {
    switch (videoFormatId) {
        case kVideoFormatRgb555:
            return 15;
        default:
            return 24;  // BGR 24, and the compressed formats (MJPEG, JPEG) have no depth of their own
    }
}

const char* ErrorText(int error) {
    // An error number of 0 is reported as EIO, so a failure that left errno unset still prints a
    // failure text.
    return std::strerror(error != 0 ? error : EIO);
}

}  // namespace

AVIEnc::AVIEnc(FileIOInstance& writer, uint32_t extensionLimit)
    : m_writer(writer), m_extensionLimit(extensionLimit) {}

AVIEnc::~AVIEnc() {
    // An open file still gets its header rewritten with the final counts.
    if (m_open) Close();
}

void AVIEnc::EncReset() {
    m_open = false;
    m_finished = false;
    m_path.clear();
    m_videoFormat = {};
    m_codec = {};
    m_audioFormat = {};
    m_fps = 0;
    m_audioChannels = 0;
    m_audioBits = 0;
    m_headerSize = 0;
    m_framesFirstRiff = 0;
    m_totalFrames = 0;
    m_audioBytesFirstRiff = 0;
    m_movieDataSize = 0;
    m_indexSize = 0;
    m_mainFlags = 0;
    m_extensionCount = 0;
    m_extensionFrames = 0;
    m_extensionDataSize = 0;
    m_extensionStart = 0;
    m_nextChunkOffset = 0;
    // Swapping with an empty vector also frees the index capacity, which clear would keep.
    std::vector<uint8_t>().swap(m_index);
}

int AVIEnc::Open(const std::string& path, const VideoFormat& video, const VideoCodecDescription& codec,
                 uint32_t fps, const AudioFormat& audio) {
    // A file still open is completed first, so its header is rewritten before the state is reset.
    if (m_open) Close();
    EncReset();

    if (path.empty()) {
        CONTAINER_TRACE("AVIEnc::avi_open_write - Filename is NULL \n");
        return -1;
    }
    // A format id of none (video) or 0 (audio) marks the stream as absent: its checks and header
    // lists are skipped. With video, fps 0 would divide by zero and fps above 1000000 would make
    // the frame duration 0.
    const bool hasVideo = video.formatId != kVideoFormatNone;
    const bool hasAudio = audio.formatId != 0;
    // Refused before the file is created: these would give a division by zero or fields that do not fit.
    if (hasVideo &&
        (fps == 0 || fps > 1000000 || video.width > kMaxPictureSide || video.height > kMaxPictureSide)) {
        CONTAINER_TRACE("AVIEnc::avi_open_write - Bad video format %ux%u at %u fps \n", video.width,
                        video.height, fps);
        return -1;
    }
    uint32_t channels = 0, bits = 0;
    // Bytes per second must fit the 32-bit "avih", "strh" and wave fields.
    if (hasAudio && (!AudioLayout(audio.formatId, channels, bits) ||
                     static_cast<uint64_t>(channels) * bits * audio.sampleRate / 8 > kMaxU32)) {
        CONTAINER_TRACE("AVIEnc::avi_open_write - Bad audio format %u at %u Hz \n", audio.formatId,
                        audio.sampleRate);
        return -1;
    }

    m_path = path;
    m_videoFormat = hasVideo ? video : VideoFormat{};
    m_codec = codec;
    m_audioFormat = hasAudio ? audio : AudioFormat{};
    m_fps = fps;
    m_audioChannels = channels;
    m_audioBits = bits;
    // With video and audio the header is 88 + 116 + 24 + 92 = 320 bytes, and the first chunk goes
    // at 320 + 12 = 332.
    m_headerSize =
        kMainListSize + (hasVideo ? kVideoListSize + kOdmlListSize : 0) + (hasAudio ? kAudioListSize : 0);
    m_movieDataSize = 4;  // the "movi" fourcc
    m_nextChunkOffset = m_headerSize + kMovieListHeaderSize;

    // Cleared so that a failure that sets no errno is reported as EIO rather than as a stale
    // error.
    errno = 0;
    if (m_writer.Open(path, "w+b") == nullptr) {
        const int error = errno;
        std::fprintf(stderr, "open %s: %s\n", path.c_str(), ErrorText(error));
        CONTAINER_TRACE("AVIEnc::avi_open_write - Open %s failed: %s \n", path.c_str(), ErrorText(error));
        EncReset();
        return -1;
    }
    // Written now with zero counts to reserve its place; Close rewrites it once the counts are
    // known.
    const std::vector<uint8_t> header = EncBuildHeader();
    errno = 0;
    if (!EncWriteAll(header.data(), static_cast<uint32_t>(header.size()))) {
        const int error = errno;
        EncReportWriteFailure(error);
        CONTAINER_TRACE("AVIEnc::avi_open_write - Write %s failed: %s \n", path.c_str(), ErrorText(error));
        m_writer.Close();
        EncReset();
        return -1;
    }
    m_open = true;
    return 0;
}

std::vector<uint8_t> AVIEnc::EncBuildHeader() const {
    const bool hasVideo = m_videoFormat.formatId != kVideoFormatNone;
    const bool hasAudio = m_audioFormat.formatId != 0;
    // One sample frame over all channels; it is never 0 with audio, since every accepted id has at
    // least 1 channel of 8 bits.
    const uint32_t audioBlock = m_audioChannels * m_audioBits / 8;
    const uint32_t audioBytesPerSec = static_cast<uint32_t>(static_cast<uint64_t>(m_audioChannels) *
                                                            m_audioBits * m_audioFormat.sampleRate / 8);

    // Covers the header lists and the "movi" list head, zero-filled so unset fields stay 0.
    std::vector<uint8_t> h(m_headerSize + kMovieListHeaderSize, 0);
    uint8_t* p = h.data();

    PutTag(p, "RIFF");
    // The RIFF ends after idx1 at m_headerSize + 8 + m_movieDataSize + m_indexSize; its size
    // leaves out the first 8 bytes, which gives this sum.
    PutLE32(p + 4, Saturate32(m_headerSize + m_movieDataSize + m_indexSize));
    PutTag(p + 8, "AVI ");
    PutTag(p + 12, "LIST");
    // The "hdrl" list runs to the end of the header lists, and its size counts from "hdrl" at
    // offset 20.
    PutLE32(p + 16, m_headerSize - 20);
    PutTag(p + 20, "hdrl");

    PutTag(p + 24, "avih");
    PutLE32(p + 28, 56);
    uint8_t* avih = p + 32;
    // Guarded because fps is checked in Open only when there is video.
    PutLE32(avih + kAvihMicroSecPerFrame, m_fps != 0 ? 1000000 / m_fps : 0);
    const uint64_t videoBytesPerSec =
        hasVideo ? static_cast<uint64_t>(m_codec.bytesPerPixel) * m_fps / 1000 : 0;
    PutLE32(avih + kAvihMaxBytesPerSec, Saturate32(videoBytesPerSec + audioBytesPerSec));
    PutLE32(avih + kAvihFlags, m_mainFlags);
    // Header frame counts cover the first RIFF only; the OpenDML "dmlh" below holds the total over
    // all RIFFs.
    PutLE32(avih + kAvihTotalFrames, m_framesFirstRiff);
    PutLE32(avih + kAvihStreams, (hasVideo ? 1 : 0) + (hasAudio ? 1 : 0));
    PutLE32(avih + kAvihWidth, m_videoFormat.width);
    PutLE32(avih + kAvihHeight, m_videoFormat.height);
    p += kMainListSize;

    if (hasVideo) {
        uint8_t* strh = PutStreamListHead(p, kVideoListSize, "vids");
        std::memcpy(strh + kStrhHandler, m_codec.handler, 4);
        // The frame rate is rate/scale: 30 fps gives 1000000/33333, about 30.0003.
        PutLE32(strh + kStrhScale, 1000000 / m_fps);
        PutLE32(strh + kStrhRate, 1000000);
        PutLE32(strh + kStrhLength, m_framesFirstRiff);
        PutTag(p + 68, "strf");
        PutLE32(p + 72, 40);
        uint8_t* bitmap = p + 76;
        PutLE32(bitmap + 0, 40);
        PutLE32(bitmap + 4, m_videoFormat.width);
        PutLE32(bitmap + 8, m_videoFormat.height);
        PutLE16(bitmap + 12, 1);
        PutLE16(bitmap + 14, BitmapBitCount(m_videoFormat.formatId));
        std::memcpy(bitmap + 16, m_codec.compression, 4);
        PutLE32(bitmap + 20, Saturate32(static_cast<uint64_t>(m_codec.bytesPerPixel) * m_videoFormat.width *
                                        m_videoFormat.height));
        p += kVideoListSize;
    }

    if (hasAudio) {
        uint8_t* strh = PutStreamListHead(p, kAudioListSize, "auds");
        PutLE32(strh + kStrhScale, audioBlock);
        PutLE32(strh + kStrhRate, audioBytesPerSec);
        // Length in sample frames: 192000 audio bytes with a 4-byte block give 48000.
        PutLE32(strh + kStrhLength, Saturate32(m_audioBytesFirstRiff / audioBlock));
        PutLE32(strh + kStrhSampleSize, audioBlock);
        PutTag(p + 68, "strf");
        PutLE32(p + 72, 16);
        uint8_t* wave = p + 76;
        PutLE16(wave + 0, kWaveFormatPcm);
        PutLE16(wave + 2, static_cast<uint16_t>(m_audioChannels));
        PutLE32(wave + 4, m_audioFormat.sampleRate);
        PutLE32(wave + 8, audioBytesPerSec);
        PutLE16(wave + 12, static_cast<uint16_t>(audioBlock));
        PutLE16(wave + 14, static_cast<uint16_t>(m_audioBits));
        p += kAudioListSize;
    }

    if (hasVideo) {
        PutTag(p, "LIST");
        PutLE32(p + 4, kOdmlListSize - 8);
        PutTag(p + 8, "odml");
        PutTag(p + 12, "dmlh");
        PutLE32(p + 16, 4);
        PutLE32(p + 20, m_totalFrames);
        p += kOdmlListSize;
    }

    PutTag(p, "LIST");
    // The movi list size includes its "movi" fourcc, which is why Open starts m_movieDataSize at
    // 4.
    PutLE32(p + 4, Saturate32(m_movieDataSize));
    PutTag(p + 8, "movi");
    return h;
}

bool AVIEnc::EncWriteAll(const void* data, uint32_t length) {
    // A zero-length write succeeds without calling the writer, which lets an empty chunk pass a
    // null data pointer.
    if (length == 0) return true;
    const int32_t written = m_writer.Write(data, length);
    // A negative or short count is a failure; the remainder is not retried.
    return written >= 0 && static_cast<uint32_t>(written) == length;
}

// The I/O interface seeks by 32-bit offsets: positions past 2 GiB are reached in steps.
bool AVIEnc::EncSeekTo(int64_t position) {
    // 1 GiB steps always fit the 32-bit offset of the seek call.
    constexpr int64_t kStep = 0x40000000;
    // A position that fits int32 takes a single seek from offset 0, checked against the returned
    // position.
    if (position <= std::numeric_limits<int32_t>::max())
        return m_writer.Seek(static_cast<int32_t>(position), 0) == position;
    // Beyond that: back to 0, then forward steps of origin 1; 5 GiB takes five steps of 1 GiB,
    // each checked against the expected running position.
    if (m_writer.Seek(0, 0) != 0) return false;
    int64_t reached = 0;
    while (reached < position) {
        const int64_t step = position - reached < kStep ? position - reached : kStep;
        if (m_writer.Seek(static_cast<int32_t>(step), 1) != reached + step) return false;
        reached += step;
    }
    return true;
}

void AVIEnc::EncReportWriteFailure(int error) const {
    std::fprintf(stderr, "write %s: %s\n", m_path.c_str(), ErrorText(error));
}

// A chunk of `chunkBytes` (header included) must leave every 32-bit size field of the file
// valid, the index the first RIFF still needs included.
bool AVIEnc::EncChunkFits(uint64_t chunkBytes) const {
    // An extension's RIFF size counts 16 bytes beyond its chunks.
    if (m_extensionCount > 0) return m_extensionDataSize + chunkBytes + 16 <= kMaxU32;
    // Includes the idx1 header and one more entry for this chunk, since the first RIFF's index
    // must still fit when Finish writes it.
    const uint64_t indexBytes = kChunkHeaderSize + m_index.size() + kIndexEntrySize;
    return m_headerSize + m_movieDataSize + chunkBytes + indexBytes <= kMaxU32;
}

// Writes a chunk header and `size` data bytes followed by zeros up to `paddedSize`, at the
// next chunk offset. On failure the position goes back there, so that a later chunk replaces
// the partial one and the counts stay those of the complete chunks.
int AVIEnc::EncWriteChunk(const char* tag, const uint8_t* data, uint32_t size, uint32_t paddedSize) {
    // Padding is at most 3 bytes, so 4 zeros are enough.
    static constexpr uint8_t kZeros[4] = {};
    uint8_t header[kChunkHeaderSize];
    PutTag(header, tag);
    PutLE32(header + 4, paddedSize);
    errno = 0;
    // The header declares the padded size, so 5 data bytes are written as a chunk of size 8
    // followed by 3 zeros.
    const bool ok = EncWriteAll(header, kChunkHeaderSize) && EncWriteAll(data, size) &&
                    EncWriteAll(kZeros, paddedSize - size);
    if (!ok) {
        EncReportWriteFailure(errno);
        EncSeekTo(m_nextChunkOffset);
        return -1;
    }
    // Advanced only after a complete write, so it always marks the end of the last complete chunk.
    m_nextChunkOffset += kChunkHeaderSize + static_cast<int64_t>(paddedSize);
    return 0;
}

int AVIEnc::WriteVideo(const VideoFrameRecord& record) {
    // Checked before the frame buffer is read.
    if (record.dataSize > record.Capacity()) {
        CONTAINER_TRACE("AVIEnc::WriteVideo - data size %u exceeds the frame buffer %u \n", record.dataSize,
                        record.Capacity());
        return -1;
    }
    return WriteVideo(record.Data(), record.dataSize);
}

int AVIEnc::WriteVideo(const uint8_t* data, uint32_t size) {
    if (!m_open || m_finished || m_videoFormat.formatId == kVideoFormatNone ||
        (data == nullptr && size != 0)) {
        CONTAINER_TRACE("AVIEnc::WriteVideo - no video stream open for writing \n");
        return -1;
    }
    // Rounded up to a multiple of 4 in 64 bits so sizes near 4 GiB do not wrap: 5 gives 8, and 8
    // stays 8.
    const uint64_t padded64 = (static_cast<uint64_t>(size) + 3) & ~static_cast<uint64_t>(3);
    if (padded64 > kMaxU32 || !EncChunkFits(kChunkHeaderSize + padded64)) {
        CONTAINER_TRACE("AVIEnc::WriteVideo - frame of %u bytes does not fit in the file \n", size);
        return -1;
    }
    const uint32_t padded = static_cast<uint32_t>(padded64);
    const bool firstRiff = m_extensionCount == 0;
    if (firstRiff) {
        // Index room is reserved before the chunk is written, so the append after it cannot fail
        // on memory and leave a chunk without its entry.
        if (!EncReserveIndexEntry("WriteVideo")) return -1;
    }
    // Index offsets are relative to the "movi" fourcc: the first chunk is at 4.
    const uint32_t entryOffset = static_cast<uint32_t>(m_movieDataSize);
    // The frame's bytes are written whatever the video format, so that the chunk always holds
    // the size its header declares.
    if (EncWriteChunk("00db", data, size, padded) != 0) return -1;

    // Counted in every RIFF; it feeds the "dmlh" total.
    ++m_totalFrames;
    if (firstRiff) {
        EncAppendIndexEntry("00db", kVideoEntryFlags, entryOffset, padded);
        m_movieDataSize += kChunkHeaderSize + padded;
        ++m_framesFirstRiff;
    } else {
        m_extensionDataSize += kChunkHeaderSize + padded;
        ++m_extensionFrames;
    }
    // Only video chunks can trigger a switch; audio alone never starts an extension.
    const uint64_t current = firstRiff ? m_movieDataSize : m_extensionDataSize;
    // The frame itself is in the file and counted even when the next extension cannot be started.
    if (current > m_extensionLimit) return EncSwitchExtension(false);
    return 0;
}

int AVIEnc::WriteDummyVideo() {
    if (!m_open || m_finished || m_videoFormat.formatId == kVideoFormatNone) return -1;
    if (m_extensionCount > 0) {
        // Extension data is not indexed, so an index entry cannot repeat a frame there: an
        // empty video chunk keeps the frame's place in time instead.
        if (!EncChunkFits(kChunkHeaderSize)) return -1;
        if (EncWriteChunk("00db", nullptr, 0, 0) != 0) return -1;
        m_extensionDataSize += kChunkHeaderSize;
        ++m_extensionFrames;
        ++m_totalFrames;
        return 0;
    }
    // Scans the index from the end for the most recent video entry, skipping audio entries; the
    // copy repeats that entry's offset and size, so no bytes are written to the file.
    for (size_t at = m_index.size(); at >= kIndexEntrySize; at -= kIndexEntrySize) {
        const size_t entry = at - kIndexEntrySize;
        if (!TagIs(&m_index[entry + kEntryTag], "00db", 4)) continue;
        // No chunk bytes, but the index still grows by one entry, which must fit.
        if (!EncChunkFits(0)) return -1;
        try {
            // The entry is copied out first, since insert is not given a range pointing into the
            // vector itself.
            uint8_t copy[kIndexEntrySize];
            std::memcpy(copy, &m_index[entry], kIndexEntrySize);
            m_index.insert(m_index.end(), copy, copy + kIndexEntrySize);
        } catch (const std::bad_alloc&) {
            CONTAINER_TRACE("AVIEnc::WriteDummyVideo - malloc memory failed \n");
            return -1;
        }
        ++m_framesFirstRiff;
        ++m_totalFrames;
        return 0;
    }
    return -1;
}

int AVIEnc::WriteAudio(const AudioFrameRecord& record) {
    if (record.dataSize > record.Capacity()) {
        CONTAINER_TRACE("AVIEnc::WriteAudio - data size %u exceeds the record %u \n", record.dataSize,
                        record.Capacity());
        return -1;
    }
    return WriteAudio(record.data.data(), record.dataSize);
}

int AVIEnc::WriteAudio(const uint8_t* data, uint32_t size) {
    if (!m_open || m_finished || m_audioFormat.formatId == 0 || (data == nullptr && size != 0)) {
        CONTAINER_TRACE("AVIEnc::WriteAudio - no audio stream open for writing \n");
        return -1;
    }
    // Audio chunks are not padded, so the header plus the data is the whole chunk.
    if (!EncChunkFits(static_cast<uint64_t>(kChunkHeaderSize) + size)) {
        CONTAINER_TRACE("AVIEnc::WriteAudio - chunk of %u bytes does not fit in the file \n", size);
        return -1;
    }
    const bool firstRiff = m_extensionCount == 0;
    if (firstRiff) {
        if (!EncReserveIndexEntry("WriteAudio")) return -1;
    }
    const uint32_t entryOffset = static_cast<uint32_t>(m_movieDataSize);
    if (EncWriteChunk("01wb", data, size, size) != 0) return -1;

    if (firstRiff) {
        EncAppendIndexEntry("01wb", 0, entryOffset, size);
        m_movieDataSize += kChunkHeaderSize + static_cast<uint64_t>(size);
        // Gives the audio stream length in the rebuilt header; audio in extensions is not counted
        // there.
        m_audioBytesFirstRiff += size;
    } else {
        m_extensionDataSize += kChunkHeaderSize + static_cast<uint64_t>(size);
    }
    return 0;
}

// The index grows 256 entries at a time; a failed growth refuses the chunk before it is written.
bool AVIEnc::EncReserveIndexEntry(const char* operation) {
    try {
        // Grows only when the next entry would pass capacity, by a fixed 4096 bytes.
        if (m_index.capacity() < m_index.size() + kIndexEntrySize)
            m_index.reserve(m_index.capacity() + kIndexGrowEntries * kIndexEntrySize);
    } catch (const std::bad_alloc&) {
        CONTAINER_TRACE("AVIEnc::%s - malloc memory failed \n", operation);
        return false;
    }
    return true;
}

void AVIEnc::EncAppendIndexEntry(const char* tag, uint32_t flags, uint32_t offset, uint32_t size) {
    uint8_t entry[kIndexEntrySize];
    PutTag(entry + kEntryTag, tag);
    PutLE32(entry + kEntryFlags, flags);
    PutLE32(entry + kEntryOffset, offset);
    PutLE32(entry + kEntrySize, size);
    // Capacity was reserved by EncReserveIndexEntry before the chunk was written, so this insert
    // does not allocate.
    m_index.insert(m_index.end(), entry, entry + kIndexEntrySize);
}

// Closes the current extension (rewriting its header with the final sizes) and, unless `last`,
// starts the next one with a placeholder header.
int AVIEnc::EncSwitchExtension(bool last) {
    // The current end of the data, which is where the next extension begins.
    const int64_t end = m_nextChunkOffset;
    errno = 0;
    if (m_extensionCount > 0) {
        // EncChunkFits kept dataSize + 16 within 32 bits, so the narrowing keeps the value.
        const uint32_t dataSize = static_cast<uint32_t>(m_extensionDataSize);
        uint8_t header[kExtensionHeaderSize];
        PutTag(header, "RIFF");
        // The RIFF size counts "AVIX", the LIST tag and size, and "movi" (16 bytes) plus the
        // chunks; the LIST size counts "movi" plus the chunks.
        PutLE32(header + 4, dataSize + 16);
        PutTag(header + 8, "AVIX");
        PutTag(header + 12, "LIST");
        PutLE32(header + 16, dataSize + 4);
        PutTag(header + 20, "movi");
        const bool ok = EncSeekTo(m_extensionStart) && EncWriteAll(header, kExtensionHeaderSize);
        // Seeks back to the end even when the rewrite failed, so later writes still land after the
        // data.
        const bool back = EncSeekTo(end);
        if (!ok || !back) {
            EncReportWriteFailure(errno);
            return -1;
        }
    }
    // A last switch starts no new extension and leaves the position at the end.
    if (last) return 0;

    uint8_t placeholder[kExtensionHeaderSize];
    PutTag(placeholder, "RIFF");
    // The sizes of an empty extension, which stay valid until the rewrite.
    PutLE32(placeholder + 4, 16);
    PutTag(placeholder + 8, "AVIX");
    PutTag(placeholder + 12, "LIST");
    PutLE32(placeholder + 16, 4);
    PutTag(placeholder + 20, "movi");
    if (!EncWriteAll(placeholder, kExtensionHeaderSize)) {
        // Still in the previous RIFF: the next frame tries again.
        EncReportWriteFailure(errno);
        EncSeekTo(end);
        return -1;
    }
    // The counters move to the new extension only after its placeholder is on disk.
    m_extensionStart = end;
    ++m_extensionCount;
    m_extensionFrames = 0;
    m_extensionDataSize = 0;
    // Chunks follow the 24-byte extension head.
    m_nextChunkOffset = end + kExtensionHeaderSize;
    return 0;
}

int AVIEnc::EncWriteIndex() {
    const uint32_t bytes = static_cast<uint32_t>(m_index.size());
    uint8_t header[kChunkHeaderSize];
    PutTag(header, "idx1");
    PutLE32(header + 4, bytes);
    errno = 0;
    if (!EncWriteAll(header, kChunkHeaderSize) || !EncWriteAll(m_index.data(), bytes)) {
        EncReportWriteFailure(errno);
        EncSeekTo(m_nextChunkOffset);
        return -1;
    }
    // The flag and the index size reach the file only when Close rewrites the header.
    m_mainFlags |= kAvihFlagHasIndex;
    m_indexSize += kChunkHeaderSize + bytes;
    m_nextChunkOffset += kChunkHeaderSize + static_cast<int64_t>(bytes);
    return 0;
}

int AVIEnc::Finish() {
    if (!m_open) return -1;
    if (m_finished) return 0;
    if (m_videoFormat.formatId != kVideoFormatNone) {
        // With extensions, the last extension's header is rewritten here instead of writing idx1.
        const int result = m_extensionCount > 0 ? EncSwitchExtension(true) : EncWriteIndex();
        // A failure leaves m_finished false, so Finish or Close can try again.
        if (result != 0) return -1;
    }
    m_finished = true;
    return 0;
}

int AVIEnc::AppendChunk(const char* tag, const uint8_t* data, uint32_t size) {
    if (!m_open || tag == nullptr || (data == nullptr && size != 0)) return -1;
    // Nothing may follow the trailing chunks inside the RIFF, so the movie data ends here.
    if (!m_finished && Finish() != 0) return -1;
    // Written unpadded and added to no RIFF or list size, so the chunk lies past the RIFF's
    // declared end.
    return EncWriteChunk(tag, data, size, size);
}

int AVIEnc::EncRewriteHeader() {
    const std::vector<uint8_t> header = EncBuildHeader();
    errno = 0;
    // The rebuilt header has the same size as at Open, so it overwrites exactly the header lists
    // and the movi list head.
    const bool ok = EncSeekTo(0) && EncWriteAll(header.data(), static_cast<uint32_t>(header.size()));
    // Returns to the end even after a failed rewrite.
    const bool back = EncSeekTo(m_nextChunkOffset);
    if (!ok || !back) {
        EncReportWriteFailure(errno);
        return -1;
    }
    return 0;
}

int AVIEnc::Close() {
    if (!m_open) return 0;
    int result = 0;
    // Closed without Finish (a failed backup): the open extension still gets its real sizes,
    // or its data would lie outside every RIFF.
    if (!m_finished && m_extensionCount > 0 && EncSwitchExtension(true) != 0) result = -1;
    if (EncRewriteHeader() != 0) result = -1;
    // The writer is closed and the state reset even when an earlier step failed; the result only
    // reports the failure.
    if (m_writer.Close() != 0) result = -1;
    EncReset();
    return result;
}

}  // namespace qrn
