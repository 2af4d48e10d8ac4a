#include "jobs/CardBackup.h"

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
// The 16-byte units of a recording's index: the chunk's offset from the movie data and its size;
// the index's first unit holds its byte count.
constexpr std::size_t kEntryOffsetField = 8;
constexpr std::size_t kEntrySizeField = 12;
constexpr std::size_t kIndexByteCountField = 12;
// The header block of a backup file: "0040", then the first 28 bytes of the rebuilt table entry
// of its first recording (the total frames, its last 4, are written when the file is finished).
constexpr std::size_t kHeaderTagOffset = 0;
constexpr std::size_t kHeaderEntryOffset = 4;
constexpr std::size_t kHeaderEntryBytes = 28;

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
        if (TagIs(unit + kEntryOffsetField, "idx1", 4)) continue;
        const uint32_t offset = GetLE32(unit + kEntryOffsetField);
        if (offset == 0) break;
        entries.push_back({offset, GetLE32(unit + kEntrySizeField)});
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
        CollectIndexEntries(sector, GetLE32(sector.data() + kIndexByteCountField) / kIndexEntryBytes);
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

}  // namespace

// One output file of a group and what is gathered for its trailing chunks.
struct CardBackup::OutputFile {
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
};

struct CardBackup::RecordingWalk {
    std::vector<IndexEntry> entries;
    bool indexFound = false;
    int64_t dataEnd = 0;  // card address of the index: the movie data ends there
    int misaligned = 0;
    std::optional<int64_t> previousVideo;    // card address of the last video chunk written
    int64_t windowStart = 0, windowEnd = 0;  // card bytes held in the chunk buffer
    int64_t changedEnd = 0;                  // the buffer differs from the card before this address

    bool Holds(int64_t position, uint64_t bytes) const {
        return position >= windowStart && position + static_cast<int64_t>(bytes) <= windowEnd &&
               position >= changedEnd;
    }
};

CardBackup::CardBackup(CSourceBoxCtx& job) : m_job(job) {}

CardBackup::~CardBackup() = default;

bool CardBackup::Run(std::vector<JobGroup>& groups) {
    m_job.Post(UM_MAP_RESHOW);
    if (!Prepare()) return false;
    for (JobGroup& group : groups) {
        if (m_job.m_fettoplay_vector.empty()) {
            JOBS_TRACE("FATSaveByGroup: m_fettoplay_vector.empty()\n");
            return false;
        }
        if (BackupGroup(group) == Walk::kFail) {
            AbandonFile();
            return false;
        }
        if (!m_writeFailed && m_out->IsOpen()) FinishFile();
        if (m_writeFailed) {
            AbandonFile();
            // The message comes before the end notification, so that whoever waits for the end
            // has it already.
            m_job.ShowMessage(CSourceBoxCtx::kDiskCapacityText);
            JOBS_TRACE("FATSaveByGroup - AVI Write file Fail, Please check your disk !! \n");
            m_job.FinishJob();
            return true;
        }
        if (!m_job.Running()) {
            JOBS_TRACE("FATSaveByGroup - !m_running 5\n");
            break;
        }
    }
    m_job.FinishJob();
    return true;
}

bool CardBackup::Prepare() {
    if (!m_job.DismountVolume()) {
        m_job.m_reader.CloseDevice();
        return false;
    }
    std::vector<uint8_t>& chunkBuffer = m_job.m_pSubBlk;
    if (chunkBuffer.size() != CSourceBoxCtx::kSubBlockBytes) {
        try {
            chunkBuffer.assign(CSourceBoxCtx::kSubBlockBytes, 0);
        } catch (const std::bad_alloc&) {
            JOBS_TRACE("FATSaveByGroup - m_pSubBlk == NULL \n");
            return false;
        }
    }
    if (!m_region.OpenDevice(m_job.m_driveNumber, RawDevice::kGenericRead)) {
        JOBS_TRACE("FATSaveByGroup - the card cannot be opened for its side data \n");
        return false;
    }
    m_pcm.assign(kPcmChunkBytes, 0);
    m_block = chunkBuffer.data();
    // While the chunks of one span of the card are written out, the next span is read into a
    // second buffer; without that buffer or the reading thread each span is read in turn.
    std::vector<uint8_t>& aheadBuffer = m_job.m_readAheadBlk;
    if (aheadBuffer.size() != CSourceBoxCtx::kSubBlockBytes) {
        try {
            aheadBuffer.assign(CSourceBoxCtx::kSubBlockBytes, 0);
        } catch (const std::bad_alloc&) {
            aheadBuffer.clear();
        }
    }
    if (aheadBuffer.size() == CSourceBoxCtx::kSubBlockBytes && m_readAhead.Open(m_job.m_driveNumber))
        m_spare = aheadBuffer.data();
    return true;
}

CardBackup::Walk CardBackup::BackupGroup(JobGroup& group) {
    m_ffcodec.reset();
    m_out = std::make_unique<OutputFile>();
    // Copied chunks go to the file straight from the chunk buffer, which the writer keeps
    // until it is released before the next read into it.
    m_out->writer.LendWindow(m_block, CSourceBoxCtx::kSubBlockBytes);
    m_ffcodec = std::make_unique<FFCodec>();
    m_group = &group;
    m_fileNumber = 0;
    return m_job.ForGroupRecordings(group,
                                    [this](JobRecording& recording) { return BackupRecording(recording); });
}

CardBackup::Walk CardBackup::BackupRecording(const JobRecording& recording) {
    if (!m_job.Running()) {
        JOBS_TRACE("FATSaveByGroup - !m_running 1\n");
        return Walk::kLeave;
    }
    if (!m_out->IsOpen()) {
        const Walk opened = OpenOutput(recording);
        if (opened != Walk::kNext) return opened;
    }
    JOBS_TRACE("FATSaveByGroup - Check AVI ... \n");
    // The first recording's first span is read while its side data is: later ones are read
    // ahead while the recording before them is written.
    if (m_spare != nullptr && m_readAhead.Idle()) ReadFirstSpanAhead(m_readAhead, recording, m_spare);
    AddSideData(recording);

    const Walk copied = CopyRecording(recording);
    if (copied != Walk::kNext) return copied;
    if (++m_out->recordings == CSourceBoxCtx::kBackupRecordingsPerFile) {
        ++m_fileNumber;
        if (!FinishFile()) return Walk::kLeave;
    }
    if (!m_job.Running()) {
        JOBS_TRACE("FATSaveByGroup - !m_running 4\n");
        return Walk::kLeave;
    }
    return Walk::kNext;
}

void CardBackup::AddSideData(const JobRecording& recording) {
    m_region.AttachFile(recording.start, kRegionBytes);
    const std::vector<uint8_t> gps = YQCardAVICodec::ReadGpsArea(m_region);
    const std::vector<uint8_t> gsensor = YQCardAVICodec::ReadGSensorArea(m_region, nullptr);
    std::array<uint8_t, 12> iqHeader{};
    const std::vector<uint8_t> iq = YQCardAVICodec::ReadIqArea(m_region, &iqHeader);
    std::array<uint8_t, 3> gains{};
    std::memcpy(gains.data(), m_out->firstSector.data() + YQCardAVICodec::AVI_GSENSOR_XYZ_ADDR, gains.size());
    m_out->side.AddRecording(gps, gsensor, iq, m_out->frames, &gains, iq.empty() ? nullptr : &iqHeader);
}

CardBackup::Walk CardBackup::OpenOutput(const JobRecording& recording) {
    OutputFile& out = *m_out;
    if (!m_job.ReadCard(recording.start, out.firstSector.data(), kSectorSize,
                        "FATSaveByGroup - !CStoReader::SetDevicePointer64 1\n",
                        "FATSaveByGroup - !CStoReader::ReadDevice 1\n"))
        return Walk::kFail;
    const uint32_t width = GetLE32(out.firstSector.data() + YQCardAVICodec::kWidthAddr);
    const uint32_t height = GetLE32(out.firstSector.data() + YQCardAVICodec::kHeightAddr);
    char wanted[600];
    std::snprintf(wanted, sizeof wanted, "%s-%d.avi", m_group->outputPath.c_str(), m_fileNumber);
    // Groups that start in the same second would share the name: never replace a file.
    out.name = m_job.m_outputs.Claim(wanted);
    const int splitMode = m_job.m_splitMode;
    out.splitting = width == kTwoChannelWidth && height == kTwoChannelHeight &&
                    (splitMode == CSourceBoxCtx::kSplitLeft || splitMode == CSourceBoxCtx::kSplitRight);
    out.width = width;
    if (out.splitting && !OpenSplitCodecs(width, height)) return Walk::kFail;
    const VideoFormat video{kVideoFormatMjpeg, out.splitting ? width / 2 : width, height, 0};
    const AudioFormat audio{kPcmFormatId, kPcmSampleRate};
    if (out.name.empty() || out.codec.Open(JobOutputNames::PartialOf(out.name), video,
                                           VideoCodecDescription{}, recording.Fps(), audio) != 0) {
        JOBS_TRACE("CSourceBoxCtx: AVIFileOpen %s Failed \n", wanted);
        return Walk::kFail;
    }
    // The file's header block describes its first recording; the table slot means nothing
    // outside the card.
    out.header = YQAviHeader{};
    std::memcpy(out.header.bytes.data() + kHeaderTagOffset, "0040", 4);
    std::memcpy(out.header.bytes.data() + kHeaderEntryOffset, recording.entry.data(), kHeaderEntryBytes);
    out.header.bytes[YQAviHeader::kKeptIndexOffset] = 0;
    // A file cut to one channel is no two-channel recording: the catalogue would skip it.
    if (out.splitting) out.header.bytes[YQAviHeader::kResolutionOffset] = ResolutionCode(width / 2, height);
    out.side.Clear();
    out.frames = 0;
    out.recordings = 0;
    return Walk::kNext;
}

bool CardBackup::OpenSplitCodecs(uint32_t width, uint32_t height) {
    if (m_encodedFrame.empty()) {
        try {
            m_encodedFrame.resize(CSourceBoxCtx::kSubBlockBytes - kChunkHeaderBytes);
        } catch (const std::bad_alloc&) {
            JOBS_TRACE("CSourceBoxCtx: Init FFEncoder Failed \n");
            return false;
        }
    }
    AVCodecContext* decoder = m_ffcodec->InitFFDecoder(AV_CODEC_ID_MJPEG);
    if (decoder == nullptr) {
        JOBS_TRACE("CSourceBoxCtx: Init FFDecoder Failed \n");
        return false;
    }
    decoder->width = 0;
    decoder->height = 0;
    if (m_ffcodec->OpenFFDecoder() != 0) {
        JOBS_TRACE("CSourceBoxCtx: Open FFDecoder Failed \n");
        return false;
    }
    AVCodecContext* encoder = m_ffcodec->InitFFEncoder(AV_CODEC_ID_MJPEG);
    if (encoder == nullptr) {
        JOBS_TRACE("CSourceBoxCtx: Init FFEncoder Failed \n");
        return false;
    }
    FFCodec::ConfigureEncoder(encoder, static_cast<int>(width / 2), static_cast<int>(height));
    if (m_ffcodec->OpenFFEncoder() != 0) {
        JOBS_TRACE("CSourceBoxCtx: Open FFEncoder Failed \n");
        return false;
    }
    return true;
}

CardBackup::Walk CardBackup::CopyRecording(const JobRecording& recording) {
    RecordingWalk walk;
    const Walk read = ReadIndex(recording, walk);
    if (read != Walk::kNext || !walk.indexFound) return read;
    if (!m_job.Running()) {
        JOBS_TRACE("FATSaveByGroup - !m_running 2\n");
        return Walk::kLeave;
    }
    for (std::size_t e = 0; e < walk.entries.size(); ++e) {
        const IndexEntry& entry = walk.entries[e];
        const int64_t chunkAt = YQCardAVICodec::kMovieListAddr + 8 + static_cast<int64_t>(entry.offset);
        if (chunkAt % kSectorSize != 0) {
            if (walk.misaligned > kMaxMisalignedEntries) {
                JOBS_TRACE("FATSaveByGroup - offset_error > 5\n");
                break;
            }
            ++walk.misaligned;
            JOBS_TRACE("FATSaveByGroup - offset_sectbl%%512!=0 \n");
            continue;
        }
        const uint64_t readBytes = ((static_cast<uint64_t>(entry.size) >> 9) + 2) * kSectorSize;
        // A damaged entry's size: the frame is passed over like any other damaged frame.
        if (readBytes > CSourceBoxCtx::kSubBlockBytes) {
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
        if (!walk.Holds(position, readBytes)) {
            const Walk span = CopySpan(recording, walk, e, position, readBytes);
            if (span != Walk::kNext) return span;
        }
        if (!m_job.Running()) {
            JOBS_TRACE("FATSaveByGroup - !m_running 3\n");
            break;
        }
        const Walk written = WriteChunk(walk, entry.size, position);
        if (written != Walk::kNext) return written;
    }
    return Walk::kNext;
}

CardBackup::Walk CardBackup::ReadIndex(const JobRecording& recording, RecordingWalk& walk) {
    std::array<uint8_t, kSectorSize> sector{};
    if (!m_job.ReadCard(recording.start, sector.data(), kSectorSize,
                        "FATSaveByGroup - !CStoReader::SetDevicePointer64 2\n",
                        "FATSaveByGroup - !CStoReader::ReadDevice 2\n"))
        return Walk::kFail;
    if (!TagIs(sector.data(), "RIFF", 4)) {
        JOBS_TRACE("AVITAG!=AVI_HEADER_TAG");
        return Walk::kLeave;
    }
    const std::optional<int64_t> indexOffset = IndexOffset(sector.data());
    if (!indexOffset) {
        JOBS_TRACE(
            "FATSaveByGroup - index position 0x%llx is outside the recording \n",
            static_cast<unsigned long long>(YQCardAVICodec::kMovieListAddr +
                                            GetLE32(sector.data() + YQCardAVICodec::kMovieListSizeAddr)));
        return Walk::kNext;
    }
    const int64_t indexAt = *indexOffset;
    if (!m_job.ReadCard(recording.start + indexAt, sector.data(), kSectorSize,
                        "FATSaveByGroup - !CStoReader::SetDevicePointer64 3\n",
                        "FATSaveByGroup - !CStoReader::ReadDevice 3\n"))
        return Walk::kFail;
    uint32_t indexBytes = GetLE32(sector.data() + kIndexByteCountField);
    JOBS_TRACE("FATSaveByGroup - Index Count %d ... \n", static_cast<int>(indexBytes / kIndexEntryBytes));
    const auto room = static_cast<uint32_t>(YQCardAVICodec::kIqAreaAddr - indexAt - kIndexEntryBytes);
    if (indexBytes > room) {
        JOBS_TRACE("FATSaveByGroup - index of %u bytes runs into the side data, cut to %u \n", indexBytes,
                   room);
        indexBytes = room;
    }
    // Whole sectors holding the 16-byte head and every entry.
    const uint32_t indexSpan = (kIndexEntryBytes + indexBytes + kSectorSize - 1) / kSectorSize * kSectorSize;
    std::vector<uint8_t> m_paviindx;
    try {
        m_paviindx.resize(indexSpan);
    } catch (const std::bad_alloc&) {
        m_job.m_reader.CloseDevice();
        JOBS_TRACE("FATSaveByGroup - m_paviindx == NULL \n");
        return Walk::kFail;
    }
    if (!m_job.ReadCard(recording.start + indexAt, m_paviindx.data(), indexSpan,
                        "FATSaveByGroup - !CStoReader::SetDevicePointer64 4\n",
                        "FATSaveByGroup - !CStoReader::ReadDevice 4\n"))
        return Walk::kFail;
    walk.entries = CollectIndexEntries(m_paviindx, indexBytes / kIndexEntryBytes);
    walk.indexFound = true;
    walk.dataEnd = recording.start + indexAt;
    return Walk::kNext;
}

CardBackup::Walk CardBackup::CopySpan(const JobRecording& recording, RecordingWalk& walk, std::size_t entry,
                                      int64_t position, uint64_t readBytes) {
    int64_t span = SpanFor({position, readBytes}, walk.dataEnd);
    if (!m_out->writer.ReleaseWindow()) {
        m_writeFailed = true;
        return Walk::kLeave;
    }
    CStoReader& reader = m_job.m_reader;
    // 0 read, 1 positioning failed, 2 reading failed.
    const auto readSpan = [&](int64_t bytes) {
        if (!reader.SetDevicePointer64(position, RawDevice::kFromStart)) return 1;
        return reader.ReadDevice(m_block, static_cast<uint32_t>(bytes)) ? 0 : 2;
    };
    int failure = 0;
    uint32_t aheadBytes = 0;
    if (m_spare != nullptr && m_readAhead.Take(position, static_cast<uint32_t>(span), &aheadBytes)) {
        // Nothing of the buffer just released is kept by the writer any more.
        std::swap(m_block, m_spare);
        m_out->writer.LendWindow(m_block, CSourceBoxCtx::kSubBlockBytes);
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
        reader.CloseDevice();
        if (failure == 2) JOBS_TRACE("FATSaveByGroup - !CStoReader::ReadDevice 5\n");
        JOBS_TRACE("FATSaveByGroup - !CStoReader::SetDevicePointer64 5\n");
        return Walk::kFail;
    }
    walk.windowStart = position;
    walk.windowEnd = position + span;
    if (m_spare != nullptr) ReadAheadAfter(recording, walk, entry);
    return Walk::kNext;
}

// Reads ahead the span the walk needs after `entry`: that of the first later chunk the buffer
// does not hold, or when the buffer holds them all, the first span of the group's next
// recording. An entry the walk would pass over ends the search.
void CardBackup::ReadAheadAfter(const JobRecording& recording, const RecordingWalk& walk, std::size_t entry) {
    for (std::size_t f = entry + 1; f < walk.entries.size(); ++f) {
        const std::optional<ChunkPlace> chunk = PlaceOf(walk.entries[f], recording.start);
        if (!chunk) return;
        if (chunk->position >= walk.windowStart &&
            chunk->position + static_cast<int64_t>(chunk->readBytes) <= walk.windowEnd)
            continue;
        m_readAhead.Begin(chunk->position, static_cast<uint32_t>(SpanFor(*chunk, walk.dataEnd)), m_spare);
        return;
    }
    // The walk takes the recording after this one while the group has some to take.
    const std::vector<JobRecording>& list = m_job.m_fettoplay_vector;
    const JobRecording* next = &recording + 1;
    if (m_group->take > 0 && next < list.data() + list.size())
        ReadFirstSpanAhead(m_readAhead, *next, m_spare);
}

CardBackup::Walk CardBackup::WriteChunk(RecordingWalk& walk, uint32_t size, int64_t position) {
    uint8_t* const chunk = m_block + (position - walk.windowStart);
    // The entry's size always fits: the read covers the chunk header and two sectors more.
    uint8_t* const data = chunk + kChunkHeaderBytes;
    if (TagIs(chunk, "00dc", 4)) return WriteVideoChunk(walk, data, size, position);
    if (TagIs(chunk, "01wb", 4)) return WriteAudioChunk(data, size);
    JOBS_TRACE("FATSaveByGroup -data error index %d \n", static_cast<int>(m_out->frames));
    return Walk::kNext;
}

CardBackup::Walk CardBackup::WriteVideoChunk(RecordingWalk& walk, uint8_t* data, uint32_t size,
                                             int64_t position) {
    OutputFile& out = *m_out;
    if (walk.previousVideo == position) {
        if (out.codec.WriteDummyVideo() != 0) {
            m_writeFailed = true;
            return Walk::kLeave;
        }
        ++out.frames;
        JOBS_TRACE("FATSaveByGroup - WriteDummyVideo at frame index %d\n", static_cast<int>(out.frames));
        return Walk::kNext;
    }
    walk.previousVideo = position;
    uint8_t* frame = data;
    uint32_t frameSize = size;
    if (out.splitting) {
        frameSize = EncodeHalf(data, size);
        if (frameSize == 0) return Walk::kFail;
        frame = m_encodedFrame.data();
    }
    // The writer pads frames with zeros to a multiple of 4 bytes in a write of its own; the
    // zeros put here (in the chunk's own sector, or in the room kept after an encoded frame)
    // make it one write less.
    const uint32_t padded = (frameSize + 3) & ~3u;
    std::fill(frame + frameSize, frame + padded, 0);
    if (frame == data && padded > frameSize)
        walk.changedEnd = position + static_cast<int64_t>(kChunkHeaderBytes + padded);
    if (out.codec.WriteVideo(frame, padded) != 0) {
        m_writeFailed = true;
        return Walk::kLeave;
    }
    ++out.frames;
    return Walk::kNext;
}

uint32_t CardBackup::EncodeHalf(const uint8_t* data, uint32_t size) {
    const AVFrame* decoded = m_ffcodec->DecodeVideo(data, size);
    if (decoded == nullptr) {
        JOBS_TRACE("FATSaveByGroup - ffcodec.DecodeVideo failed \n");
        return 0;
    }
    const int left = m_job.m_splitMode == CSourceBoxCtx::kSplitLeft ? 0 : static_cast<int>(m_out->width / 2);
    AVFrame* half = m_ffcodec->CropPicture(decoded, 0, left);
    int encoded = -1;
    if (half != nullptr) {
        half->pict_type = AV_PICTURE_TYPE_I;
        half->pts = m_out->frames;
        // Room is kept for the JFIF segment of the file's first frame.
        encoded = m_ffcodec->EncodeVideo(half, m_encodedFrame.data(),
                                         static_cast<int>(m_encodedFrame.size() - kJfifSegmentBytes - 3));
    }
    if (encoded <= 0) {
        JOBS_TRACE("FATSaveByGroup - ffcodec.EncodeVideo failed \n");
        return 0;
    }
    auto frameSize = static_cast<uint32_t>(encoded);
    if (m_out->frames == 0)
        frameSize = static_cast<uint32_t>(PutJfifSegment(m_encodedFrame.data(), frameSize));
    return frameSize;
}

CardBackup::Walk CardBackup::WriteAudioChunk(const uint8_t* data, uint32_t size) {
    // A chunk of another length than one second is replaced by a second of silence.
    if (ImaAdpcmDecodedSize(size) != kPcmChunkBytes ||
        DecodeImaAdpcm(data, size, m_pcm.data(), m_pcm.size()) != kPcmChunkBytes) {
        std::fill(m_pcm.begin(), m_pcm.end(), 0);
        JOBS_TRACE("FATSaveByGroup -audio size != 16160 at frame index %d \n",
                   static_cast<int>(m_out->frames));
    }
    if (m_out->codec.WriteAudio(m_pcm.data(), kPcmChunkBytes) != 0) {
        m_writeFailed = true;
        return Walk::kLeave;
    }
    m_job.Post(UM_JOB_PROGRESS);
    return Walk::kNext;
}

bool CardBackup::FinishFile() {
    // A file cut short by a stop is closed as a complete one, but lacks what was not copied.
    const bool stopped = !m_job.Running();
    if (!m_out->CloseComplete()) {
        m_job.m_outputs.LeavePartial(m_out->name);
        m_writeFailed = true;
        return false;
    }
    if (stopped)
        m_job.m_outputs.LeavePartial(m_out->name);
    else
        m_job.m_outputs.Publish(m_out->name);
    return true;
}

void CardBackup::AbandonFile() {
    if (!m_out) return;
    if (m_out->IsOpen()) m_out->codec.Close();
    m_job.m_outputs.LeavePartial(m_out->name);
}

}  // namespace qrn
