// The backup of groups of recordings from the card into AVI files: video chunks copied (or a
// two-channel picture cut to one channel and encoded again), the recorded sound decoded to
// PCM, and the side data of the file's recordings joined behind the movie data.

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/LittleEndian.h"
#include "base/Notification.h"
#include "container/codec/FFCodec.h"
#include "container/codec/ImaAdpcm.h"
#include "container/codec/JpegWriters.h"
#include "container/reader/YQAviHeader.h"
#include "container/reader/YQCardAVICodec.h"
#include "container/sidedata/GSensorSample.h"
#include "container/sidedata/SideDataJoin.h"
#include "container/writer/AVIEnc.h"
#include "jobs/BackupFileWriter.h"
#include "jobs/CSourceBoxCtx.h"
#include "jobs/CardReadAhead.h"
#include "jobs/JobOutputNames.h"
#include "jobs/JobsTrace.h"
#include "storage/CardLayout.h"
#include "storage/QDiskFileIO.h"

namespace qrn {
namespace {

constexpr uint32_t kRegionBytes = 0x8000000;
// One recorded second of sound: 32 ADPCM blocks decode to 16160 16-bit samples.
constexpr uint32_t kPcmSampleRate = 16160;
constexpr uint32_t kPcmChunkBytes = kPcmSampleRate * 2;
constexpr uint32_t kPcmFormatId = 3;  // 16-bit mono
constexpr uint32_t kIndexEntryBytes = 16;
constexpr int kMaxMisalignedEntries = 5;  // the next one ends the recording
constexpr uint32_t kTwoChannelWidth = 1280;
constexpr uint32_t kTwoChannelHeight = 480;
// Room kept after an encoded frame for the JFIF segment that replaces its comment.
constexpr std::size_t kJfifSegmentBytes = 18;
constexpr std::size_t kChunkHeaderBytes = 8;

struct IndexEntry {
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The index entries of a recording: 16-byte units from the start of the index sector; the
// unit that holds the "idx1" header is passed over and an offset of 0 ends the list.
std::vector<IndexEntry> CollectIndexEntries(const std::vector<uint8_t>& index, uint32_t wanted) {
    std::vector<IndexEntry> entries;
    for (std::size_t at = 0; at + kIndexEntryBytes <= index.size() && entries.size() < wanted;
         at += kIndexEntryBytes) {
        const uint8_t* unit = index.data() + at;
        if (TagIs(unit + 8, "idx1", 4)) continue;
        const uint32_t offset = GetLE32(unit + 8);
        if (offset == 0) break;
        entries.push_back({offset, GetLE32(unit + 12)});
    }
    return entries;
}

// Where a recording's index lies from its header block: between the movie data and the
// side-data areas, on a sector boundary; anything else is a damaged header whose index cannot
// be found.
std::optional<int64_t> IndexOffset(const uint8_t* header) {
    const int64_t at = YQCardAVICodec::kMovieListAddr +
                       static_cast<int64_t>(GetLE32(header + YQCardAVICodec::kMovieListSizeAddr));
    if (at % kSectorSize != 0 || at + static_cast<int64_t>(kSectorSize) > YQCardAVICodec::kIqAreaAddr)
        return std::nullopt;
    return at;
}

// A chunk the walk reads: its card address and the bytes read for it (its sectors and two
// more). Nothing for an entry the walk passes over: misaligned, larger than the chunk buffer,
// or reaching into the side-data areas.
struct ChunkPlace {
    int64_t position = 0;
    uint64_t readBytes = 0;
};

std::optional<ChunkPlace> PlaceOf(const IndexEntry& entry, int64_t recordingStart) {
    const int64_t at = YQCardAVICodec::kMovieListAddr + 8 + static_cast<int64_t>(entry.offset);
    const uint64_t bytes = ((static_cast<uint64_t>(entry.size) >> 9) + 2) * kSectorSize;
    if (at % kSectorSize != 0 || bytes > CSourceBoxCtx::kSubBlockBytes ||
        at + static_cast<int64_t>(bytes) > YQCardAVICodec::kIqAreaAddr)
        return std::nullopt;
    return ChunkPlace{recordingStart + at, bytes};
}

// The chunks lie one after the other before the index (which begins at `dataEnd`): one read of
// the buffer's size serves the chunks that follow too. A chunk beyond the movie data gets its
// own read.
int64_t SpanFor(const ChunkPlace& chunk, int64_t dataEnd) {
    int64_t span = static_cast<int64_t>(chunk.readBytes);
    if (chunk.position + span <= dataEnd)
        span = std::max(span, std::min<int64_t>(CSourceBoxCtx::kSubBlockBytes, dataEnd - chunk.position));
    return span;
}

// Begins reading ahead the span a walk of `recording` reads first (its header and the index's
// first sector are read at once); nothing when they make no sense.
void ReadFirstSpanAhead(CardReadAhead& readAhead, const JobRecording& recording, uint8_t* buffer) {
    std::vector<uint8_t> sector(kSectorSize);
    if (!readAhead.ReadNow(recording.start, kSectorSize, sector.data()) || !TagIs(sector.data(), "RIFF", 4))
        return;
    const std::optional<int64_t> indexAt = IndexOffset(sector.data());
    if (!indexAt || !readAhead.ReadNow(recording.start + *indexAt, kSectorSize, sector.data())) return;
    const std::vector<IndexEntry> entries =
        CollectIndexEntries(sector, GetLE32(sector.data() + 12) / kIndexEntryBytes);
    if (entries.empty()) return;
    const std::optional<ChunkPlace> first = PlaceOf(entries.front(), recording.start);
    if (first)
        readAhead.Begin(first->position, static_cast<uint32_t>(SpanFor(*first, recording.start + *indexAt)),
                        buffer);
}

// An encoded frame begins with SOI and the encoder's comment segment; players recognise the
// file's first frame as JFIF when that comment is replaced by the JFIF APP0 segment. The
// buffer must have room for kJfifSegmentBytes more than `size`. Returns the new size.
std::size_t PutJfifSegment(uint8_t* frame, std::size_t size) {
    if (size < 4 || frame[0] != 0xFF || frame[1] != 0xD8) return size;
    std::size_t removed = 0;
    if (frame[2] == 0xFF && frame[3] == 0xFE && size >= 6) {
        const std::size_t segment = 2 + ((static_cast<std::size_t>(frame[4]) << 8) | frame[5]);
        if (2 + segment <= size) removed = segment;
    }
    const std::size_t rest = size - 2 - removed;
    std::memmove(frame + 2 + kJfifSegmentBytes, frame + 2 + removed, rest);
    std::memcpy(frame + 2, StandardJpegPreamble().data() + 2, kJfifSegmentBytes);
    return 2 + kJfifSegmentBytes + rest;
}

// One output file of a group and what is gathered for its trailing chunks.
struct BackupFile {
    BackupFileWriter writer;  // before the codec, which closes through it when it goes
    AVIEnc codec{writer};
    SideDataJoin side;
    YQAviHeader header;
    std::array<uint8_t, kSectorSize> firstSector{};  // of the file's first recording
    uint32_t frames = 0;                             // video frames written, repeats included
    int recordings = 0;
    bool splitting = false;
    uint32_t width = 0;
    std::string name;  // the final name; the file is written as its ".partial" until complete

    bool IsOpen() const { return codec.IsOpen(); }

    // The index, the side-data chunks that have data, "yqh1" with the frame count, then the
    // final headers. False when anything could not be written.
    bool CloseComplete() {
        bool ok = codec.Finish() == 0;
        const auto append = [&](const char* tag, std::span<const uint8_t> data) {
            if (ok) ok = codec.AppendChunk(tag, data.data(), static_cast<uint32_t>(data.size())) == 0;
        };
        if (!side.Gps().empty()) append("gps1", side.Gps());
        if (!side.GSensor().empty()) {
            const auto gsrh = side.JoinedGSensorHeader().Pack();
            append("gsrh", gsrh);
            append("gsr1", side.GSensor());
        }
        if (!side.Iq().empty()) {
            append("iqdh", side.IqHeaderBytes());
            append("iqd1", side.Iq());
        }
        PutLE32(&header.bytes[YQAviHeader::kTotalFramesOffset], frames);
        append("yqh1", header.bytes);
        if (codec.Close() != 0) ok = false;
        return ok;
    }

    // After a failure: the headers are rewritten, nothing more is added.
    void CloseBare() { codec.Close(); }
};

}  // namespace

bool CSourceBoxCtx::FATSaveByGroup(std::vector<JobGroup>& groups) {
    Post(UM_MAP_RESHOW);
    if (!DismountVolume()) {
        m_reader.CloseDevice();
        return false;
    }
    if (m_pSubBlk.size() != kSubBlockBytes) {
        try {
            m_pSubBlk.assign(kSubBlockBytes, 0);
        } catch (const std::bad_alloc&) {
            JOBS_TRACE("FATSaveByGroup - m_pSubBlk == NULL \n");
            return false;
        }
    }
    // The side-data areas are read through a reader of their own, bound to each recording's region.
    QDiskFileIO region;
    if (!region.OpenDevice(m_driveNumber, RawDevice::kGenericRead)) {
        JOBS_TRACE("FATSaveByGroup - the card cannot be opened for its side data \n");
        return false;
    }
    std::vector<uint8_t> pcm(kPcmChunkBytes);
    // Frames encoded again go here: the chunk buffer still holds the chunks that follow.
    std::vector<uint8_t> encodedFrame;
    uint8_t* block = m_pSubBlk.data();
    // While the chunks of one span of the card are written out, the next span is read into a
    // second buffer; without that buffer or the reading thread each span is read in turn.
    CardReadAhead readAhead;
    uint8_t* spare = nullptr;
    if (m_readAheadBlk.size() != kSubBlockBytes) {
        try {
            m_readAheadBlk.assign(kSubBlockBytes, 0);
        } catch (const std::bad_alloc&) {
            m_readAheadBlk.clear();
        }
    }
    if (m_readAheadBlk.size() == kSubBlockBytes && readAhead.Open(m_driveNumber))
        spare = m_readAheadBlk.data();
    bool writeFailed = false;

    for (JobGroup& group : groups) {
        if (m_fettoplay_vector.empty()) {
            JOBS_TRACE("FATSaveByGroup: m_fettoplay_vector.empty()\n");
            return false;
        }
        BackupFile out;
        // Copied chunks go to the file straight from the chunk buffer, which the writer keeps
        // until it is released before the next read into it.
        out.writer.LendWindow(block, kSubBlockBytes);
        FFCodec ffcodec;
        int fileNumber = 0;

        // Opens the next output file for `recording`, the file's first.
        const auto openFile = [&](const JobRecording& recording) -> Walk {
            if (!ReadCard(recording.start, out.firstSector.data(), kSectorSize,
                          "FATSaveByGroup - !CStoReader::SetDevicePointer64 1\n",
                          "FATSaveByGroup - !CStoReader::ReadDevice 1\n"))
                return Walk::kFail;
            const uint32_t width = GetLE32(out.firstSector.data() + YQCardAVICodec::kWidthAddr);
            const uint32_t height = GetLE32(out.firstSector.data() + YQCardAVICodec::kHeightAddr);
            char wanted[600];
            std::snprintf(wanted, sizeof wanted, "%s-%d.avi", group.outputPath.c_str(), fileNumber);
            // Groups that start in the same second would share the name: never replace a file.
            out.name = m_outputs.Claim(wanted);
            out.splitting = width == kTwoChannelWidth && height == kTwoChannelHeight &&
                            (m_splitMode == kSplitLeft || m_splitMode == kSplitRight);
            out.width = width;
            if (out.splitting) {
                if (encodedFrame.empty()) {
                    try {
                        encodedFrame.resize(kSubBlockBytes - kChunkHeaderBytes);
                    } catch (const std::bad_alloc&) {
                        JOBS_TRACE("CSourceBoxCtx: Init FFEncoder Failed \n");
                        return Walk::kFail;
                    }
                }
                AVCodecContext* decoder = ffcodec.InitFFDecoder(AV_CODEC_ID_MJPEG);
                if (decoder == nullptr) {
                    JOBS_TRACE("CSourceBoxCtx: Init FFDecoder Failed \n");
                    return Walk::kFail;
                }
                decoder->width = 0;
                decoder->height = 0;
                if (ffcodec.OpenFFDecoder() != 0) {
                    JOBS_TRACE("CSourceBoxCtx: Open FFDecoder Failed \n");
                    return Walk::kFail;
                }
                AVCodecContext* encoder = ffcodec.InitFFEncoder(AV_CODEC_ID_MJPEG);
                if (encoder == nullptr) {
                    JOBS_TRACE("CSourceBoxCtx: Init FFEncoder Failed \n");
                    return Walk::kFail;
                }
                FFCodec::ConfigureEncoder(encoder, static_cast<int>(width / 2), static_cast<int>(height));
                if (ffcodec.OpenFFEncoder() != 0) {
                    JOBS_TRACE("CSourceBoxCtx: Open FFEncoder Failed \n");
                    return Walk::kFail;
                }
            }
            const VideoFormat video{kVideoFormatMjpeg, out.splitting ? width / 2 : width, height, 0};
            const AudioFormat audio{kPcmFormatId, kPcmSampleRate};
            if (out.name.empty() || out.codec.Open(JobOutputNames::PartialOf(out.name), video,
                                                   VideoCodecDescription{}, recording.Fps(), audio) != 0) {
                JOBS_TRACE("CSourceBoxCtx: AVIFileOpen %s Failed \n", wanted);
                return Walk::kFail;
            }
            // The file's header block describes its first recording; the table slot means
            // nothing outside the card.
            out.header = YQAviHeader{};
            std::memcpy(out.header.bytes.data(), "0040", 4);
            std::memcpy(out.header.bytes.data() + 4, recording.entry.data(), 28);
            out.header.bytes[YQAviHeader::kKeptIndexOffset] = 0;
            // A file cut to one channel is no two-channel recording: the catalogue would skip it.
            if (out.splitting)
                out.header.bytes[YQAviHeader::kResolutionOffset] = ResolutionCode(width / 2, height);
            out.side.Clear();
            out.frames = 0;
            out.recordings = 0;
            return Walk::kNext;
        };

        // Copies the chunks of one recording. kLeave also after a write failure (writeFailed).
        const auto copyRecording = [&](const JobRecording& recording) -> Walk {
            std::array<uint8_t, kSectorSize> sector{};
            if (!ReadCard(recording.start, sector.data(), kSectorSize,
                          "FATSaveByGroup - !CStoReader::SetDevicePointer64 2\n",
                          "FATSaveByGroup - !CStoReader::ReadDevice 2\n"))
                return Walk::kFail;
            if (!TagIs(sector.data(), "RIFF", 4)) {
                JOBS_TRACE("AVITAG!=AVI_HEADER_TAG");
                return Walk::kLeave;
            }
            const std::optional<int64_t> indexOffset = IndexOffset(sector.data());
            if (!indexOffset) {
                JOBS_TRACE("FATSaveByGroup - index position 0x%llx is outside the recording \n",
                           static_cast<unsigned long long>(
                               YQCardAVICodec::kMovieListAddr +
                               GetLE32(sector.data() + YQCardAVICodec::kMovieListSizeAddr)));
                return Walk::kNext;
            }
            const int64_t indexAt = *indexOffset;
            if (!ReadCard(recording.start + indexAt, sector.data(), kSectorSize,
                          "FATSaveByGroup - !CStoReader::SetDevicePointer64 3\n",
                          "FATSaveByGroup - !CStoReader::ReadDevice 3\n"))
                return Walk::kFail;
            uint32_t indexBytes = GetLE32(sector.data() + 12);
            JOBS_TRACE("FATSaveByGroup - Index Count %d ... \n",
                       static_cast<int>(indexBytes / kIndexEntryBytes));
            const auto room = static_cast<uint32_t>(YQCardAVICodec::kIqAreaAddr - indexAt - kIndexEntryBytes);
            if (indexBytes > room) {
                JOBS_TRACE("FATSaveByGroup - index of %u bytes runs into the side data, cut to %u \n",
                           indexBytes, room);
                indexBytes = room;
            }
            // Whole sectors holding the 16-byte head and every entry.
            const uint32_t indexSpan =
                (kIndexEntryBytes + indexBytes + kSectorSize - 1) / kSectorSize * kSectorSize;
            std::vector<uint8_t> m_paviindx;
            try {
                m_paviindx.resize(indexSpan);
            } catch (const std::bad_alloc&) {
                m_reader.CloseDevice();
                JOBS_TRACE("FATSaveByGroup - m_paviindx == NULL \n");
                return Walk::kFail;
            }
            if (!ReadCard(recording.start + indexAt, m_paviindx.data(), indexSpan,
                          "FATSaveByGroup - !CStoReader::SetDevicePointer64 4\n",
                          "FATSaveByGroup - !CStoReader::ReadDevice 4\n"))
                return Walk::kFail;
            const std::vector<IndexEntry> entries =
                CollectIndexEntries(m_paviindx, indexBytes / kIndexEntryBytes);
            m_paviindx = {};

            if (!Running()) {
                JOBS_TRACE("FATSaveByGroup - !m_running 2\n");
                return Walk::kLeave;
            }
            int misaligned = 0;
            std::optional<int64_t> previousVideo;
            int64_t windowStart = 0, windowEnd = 0;  // card bytes held in the chunk buffer
            int64_t changedEnd = 0;                  // the buffer differs from the card before this address
            const int64_t dataEnd = recording.start + indexAt;
            // Reads ahead the span the walk needs after entry `e`: that of the first later chunk
            // the buffer does not hold, or when the buffer holds them all, the first span of the
            // group's next recording. An entry the walk would pass over ends the search.
            const auto readAheadAfter = [&](std::size_t e) {
                for (std::size_t f = e + 1; f < entries.size(); ++f) {
                    const std::optional<ChunkPlace> chunk = PlaceOf(entries[f], recording.start);
                    if (!chunk) return;
                    if (chunk->position >= windowStart &&
                        chunk->position + static_cast<int64_t>(chunk->readBytes) <= windowEnd)
                        continue;
                    readAhead.Begin(chunk->position, static_cast<uint32_t>(SpanFor(*chunk, dataEnd)), spare);
                    return;
                }
                // The walk takes the recording after this one while the group has some to take.
                const JobRecording* next = &recording + 1;
                if (group.take > 0 && next < m_fettoplay_vector.data() + m_fettoplay_vector.size())
                    ReadFirstSpanAhead(readAhead, *next, spare);
            };
            for (std::size_t e = 0; e < entries.size(); ++e) {
                const IndexEntry& entry = entries[e];
                const int64_t chunkAt =
                    YQCardAVICodec::kMovieListAddr + 8 + static_cast<int64_t>(entry.offset);
                if (chunkAt % kSectorSize != 0) {
                    if (misaligned > kMaxMisalignedEntries) {
                        JOBS_TRACE("FATSaveByGroup - offset_error > 5\n");
                        break;
                    }
                    ++misaligned;
                    JOBS_TRACE("FATSaveByGroup - offset_sectbl%%512!=0 \n");
                    continue;
                }
                const uint64_t readBytes = ((static_cast<uint64_t>(entry.size) >> 9) + 2) * kSectorSize;
                // A damaged entry's size: the frame is passed over like any other damaged frame.
                if (readBytes > kSubBlockBytes) {
                    JOBS_TRACE("FATSaveByGroup - sectorcount size > m_pSubBlk\n");
                    continue;
                }
                // A damaged entry may point anywhere: only chunks of this recording are read.
                if (chunkAt + static_cast<int64_t>(readBytes) > YQCardAVICodec::kIqAreaAddr) {
                    JOBS_TRACE("FATSaveByGroup - chunk at 0x%llx lies outside the recording \n",
                               static_cast<unsigned long long>(chunkAt));
                    continue;
                }
                const int64_t position = recording.start + chunkAt;
                if (position < windowStart || position + static_cast<int64_t>(readBytes) > windowEnd ||
                    position < changedEnd) {
                    int64_t span = SpanFor({position, readBytes}, dataEnd);
                    if (!out.writer.ReleaseWindow()) {
                        writeFailed = true;
                        return Walk::kLeave;
                    }
                    // 0 read, 1 positioning failed, 2 reading failed.
                    const auto readSpan = [&](int64_t bytes) {
                        if (!m_reader.SetDevicePointer64(position, RawDevice::kFromStart)) return 1;
                        return m_reader.ReadDevice(block, static_cast<uint32_t>(bytes)) ? 0 : 2;
                    };
                    int failure = 0;
                    uint32_t aheadBytes = 0;
                    if (spare != nullptr &&
                        readAhead.Take(position, static_cast<uint32_t>(span), &aheadBytes)) {
                        // Nothing of the buffer just released is kept by the writer any more.
                        std::swap(block, spare);
                        out.writer.LendWindow(block, kSubBlockBytes);
                        span = aheadBytes;
                    } else {
                        failure = readSpan(span);
                    }
                    // A bad sector further on must not keep this chunk from being copied.
                    if (failure != 0 && span > static_cast<int64_t>(readBytes)) {
                        span = static_cast<int64_t>(readBytes);
                        failure = readSpan(span);
                    }
                    if (failure != 0) {
                        m_reader.CloseDevice();
                        if (failure == 2) JOBS_TRACE("FATSaveByGroup - !CStoReader::ReadDevice 5\n");
                        JOBS_TRACE("FATSaveByGroup - !CStoReader::SetDevicePointer64 5\n");
                        return Walk::kFail;
                    }
                    windowStart = position;
                    windowEnd = position + span;
                    if (spare != nullptr) readAheadAfter(e);
                }
                uint8_t* const chunk = block + (position - windowStart);
                if (!Running()) {
                    JOBS_TRACE("FATSaveByGroup - !m_running 3\n");
                    break;
                }
                // The entry's size always fits: the read covers the chunk header and two sectors more.
                uint8_t* const data = chunk + kChunkHeaderBytes;
                const uint32_t size = entry.size;
                if (TagIs(chunk, "00dc", 4)) {
                    if (previousVideo == position) {
                        if (out.codec.WriteDummyVideo() != 0) {
                            writeFailed = true;
                            return Walk::kLeave;
                        }
                        ++out.frames;
                        JOBS_TRACE("FATSaveByGroup - WriteDummyVideo at frame index %d\n",
                                   static_cast<int>(out.frames));
                        continue;
                    }
                    previousVideo = position;
                    uint8_t* frame = data;
                    uint32_t frameSize = size;
                    if (out.splitting) {
                        const AVFrame* decoded = ffcodec.DecodeVideo(data, size);
                        if (decoded == nullptr) {
                            JOBS_TRACE("FATSaveByGroup - ffcodec.DecodeVideo failed \n");
                            return Walk::kFail;
                        }
                        AVFrame* half = ffcodec.CropPicture(
                            decoded, 0, m_splitMode == kSplitLeft ? 0 : static_cast<int>(out.width / 2));
                        int encoded = -1;
                        if (half != nullptr) {
                            half->pict_type = AV_PICTURE_TYPE_I;
                            half->pts = out.frames;
                            // Room is kept for the JFIF segment of the file's first frame.
                            encoded = ffcodec.EncodeVideo(
                                half, encodedFrame.data(),
                                static_cast<int>(encodedFrame.size() - kJfifSegmentBytes - 3));
                        }
                        if (encoded <= 0) {
                            JOBS_TRACE("FATSaveByGroup - ffcodec.EncodeVideo failed \n");
                            return Walk::kFail;
                        }
                        frameSize = static_cast<uint32_t>(encoded);
                        if (out.frames == 0)
                            frameSize = static_cast<uint32_t>(PutJfifSegment(encodedFrame.data(), frameSize));
                        frame = encodedFrame.data();
                    }
                    // The writer pads frames with zeros to a multiple of 4 bytes in a write of its
                    // own; the zeros put here (in the chunk's own sector, or in the room kept
                    // after an encoded frame) make it one write less.
                    const uint32_t padded = (frameSize + 3) & ~3u;
                    std::fill(frame + frameSize, frame + padded, 0);
                    if (frame == data && padded > frameSize)
                        changedEnd = position + static_cast<int64_t>(kChunkHeaderBytes + padded);
                    if (out.codec.WriteVideo(frame, padded) != 0) {
                        writeFailed = true;
                        return Walk::kLeave;
                    }
                    ++out.frames;
                } else if (TagIs(chunk, "01wb", 4)) {
                    // A chunk of another length than one second is replaced by a second of silence.
                    if (ImaAdpcmDecodedSize(size) != kPcmChunkBytes ||
                        DecodeImaAdpcm(data, size, pcm.data(), pcm.size()) != kPcmChunkBytes) {
                        std::fill(pcm.begin(), pcm.end(), 0);
                        JOBS_TRACE("FATSaveByGroup -audio size != 16160 at frame index %d \n",
                                   static_cast<int>(out.frames));
                    }
                    if (out.codec.WriteAudio(pcm.data(), kPcmChunkBytes) != 0) {
                        writeFailed = true;
                        return Walk::kLeave;
                    }
                    Post(UM_JOB_PROGRESS);
                } else {
                    JOBS_TRACE("FATSaveByGroup -data error index %d \n", static_cast<int>(out.frames));
                }
            }
            return Walk::kNext;
        };

        const Walk walk = ForGroupRecordings(group, [&](JobRecording& recording) -> Walk {
            if (!Running()) {
                JOBS_TRACE("FATSaveByGroup - !m_running 1\n");
                return Walk::kLeave;
            }
            if (!out.IsOpen()) {
                const Walk opened = openFile(recording);
                if (opened != Walk::kNext) return opened;
            }
            JOBS_TRACE("FATSaveByGroup - Check AVI ... \n");
            // The first recording's first span is read while its side data is: later ones are
            // read ahead while the recording before them is written.
            if (spare != nullptr && readAhead.Idle()) ReadFirstSpanAhead(readAhead, recording, spare);
            region.AttachFile(recording.start, kRegionBytes);
            const std::vector<uint8_t> gps = YQCardAVICodec::ReadGpsArea(region);
            const std::vector<uint8_t> gsensor = YQCardAVICodec::ReadGSensorArea(region, nullptr);
            std::array<uint8_t, 12> iqHeader{};
            const std::vector<uint8_t> iq = YQCardAVICodec::ReadIqArea(region, &iqHeader);
            std::array<uint8_t, 3> gains{};
            std::memcpy(gains.data(), out.firstSector.data() + YQCardAVICodec::AVI_GSENSOR_XYZ_ADDR,
                        gains.size());
            out.side.AddRecording(gps, gsensor, iq, out.frames, &gains, iq.empty() ? nullptr : &iqHeader);

            const Walk copied = copyRecording(recording);
            if (copied != Walk::kNext) return copied;
            if (++out.recordings == kBackupRecordingsPerFile) {
                ++fileNumber;
                if (!out.CloseComplete()) {
                    m_outputs.LeavePartial(out.name);
                    writeFailed = true;
                    return Walk::kLeave;
                }
                m_outputs.Publish(out.name);
            }
            if (!Running()) {
                JOBS_TRACE("FATSaveByGroup - !m_running 4\n");
                return Walk::kLeave;
            }
            return Walk::kNext;
        });

        if (walk == Walk::kFail) {
            if (out.IsOpen()) {
                out.CloseBare();
                m_outputs.LeavePartial(out.name);
            }
            return false;
        }
        if (!writeFailed && out.IsOpen()) {
            // A stopped file is closed as a complete one, but it lacks what was not copied.
            const bool stopped = !Running();
            if (!out.CloseComplete())
                writeFailed = true;
            else if (stopped)
                m_outputs.LeavePartial(out.name);
            else
                m_outputs.Publish(out.name);
        }
        if (writeFailed) {
            if (out.IsOpen()) out.CloseBare();
            m_outputs.LeavePartial(out.name);
            // The message comes before the end notification, so that whoever waits for the end
            // has it already.
            ShowMessage(kDiskCapacityText);
            JOBS_TRACE("FATSaveByGroup - AVI Write file Fail, Please check your disk !! \n");
            FinishJob();
            return true;
        }
        if (!Running()) {
            JOBS_TRACE("FATSaveByGroup - !m_running 5\n");
            break;
        }
    }
    FinishJob();
    return true;
}

}  // namespace qrn
