/*
 * Lays one recording out byte by byte, either into a region of a card image or as a standalone
 * file, through a Sink that does positional writes clipped to an end. Write does the work. It
 * streams one second at a time: the video chunks from MjpegFrameMaker, then one tone chunk from
 * ToneMaker. Along the way it collects idx1 entries and the first entry number of each second,
 * asks the SideDataMaker for side data and writes the index. Only then does it build and write the
 * header from the final figures. WriteCard and WriteFile both run Prepare before Write, and the
 * damage options bend chunk counts, index entries and the header along the way.
 */
#include "RecordingWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ToneMaker.h"
#include "base/LittleEndian.h"
#include "container/reader/YQAviHeader.h"
#include "container/sidedata/GSensorSample.h"
#include "container/sidedata/IqRecord.h"
#include "storage/CardLayout.h"

namespace qrn::recsim {

namespace layout = recording_layout;

namespace {

// Copies exactly four bytes and no terminator, so `tag` must hold at least four characters.
void PutTag(uint8_t* at, const char* tag) {
    std::memcpy(at, tag, 4);
}

// A multiple of kSectorSize stays as it is, one byte more becomes the next multiple, and 0 stays
// 0.
int64_t RoundUpToSector(int64_t bytes) {
    return (bytes + kSectorSize - 1) / kSectorSize * kSectorSize;
}

// Header values that are known only after every chunk is written. The zero defaults are what a
// power-loss header keeps for flags, frame total and audio blocks.
struct HeaderFigures {
    uint32_t riffSize = 0;
    uint32_t flags = 0;
    uint32_t totalFrames = 0;
    uint32_t audioBlocks = 0;
    uint32_t movieListSize = 0;
    uint32_t largestFrame = 0;
    TimeBytes start{};
    uint8_t groupKey = 0;
};

// The recorder's header: a plain AVI header (hdrl with avih, the video strl with its 136-byte
// "strd", the audio strl) padded with JUNK so that the movie list starts at 500.
std::array<uint8_t, layout::kHeaderBytes> BuildHeader(const RecordingSpec& spec, const HeaderFigures& f) {
    // Starts zeroed, so every field not set below (stream flags, initial frames, start, padding)
    // reads as zero.
    std::array<uint8_t, layout::kHeaderBytes> sector{};
    uint8_t* s = sector.data();
    const auto width = static_cast<uint32_t>(spec.width), height = static_cast<uint32_t>(spec.height);
    const auto fps = static_cast<uint32_t>(spec.fps);
    // Exactly one tone chunk is written per second, so its size is the audio byte rate.
    const uint32_t audioBytesPerSecond = static_cast<uint32_t>(ToneMaker::kChunkBytes);

    PutTag(s, "RIFF");
    PutLE32(s + layout::kRiffSize, f.riffSize);
    PutTag(s + 8, "AVI ");
    PutTag(s + 12, "LIST");
    // The hdrl list spans 12 to 460, and its size counts from the "hdrl" tag at 20: 460 - 20 =
    // 440.
    PutLE32(s + 16, 460 - 20);
    PutTag(s + 20, "hdrl");
    PutTag(s + 24, "avih");
    PutLE32(s + 28, 56);
    // Integer division: 30 fps gives 33333 microseconds.
    PutLE32(s + layout::kMicrosecondsPerFrame, 1000000u / fps);
    // Upper bound on the data rate: every frame as large as the largest one, plus one second of
    // sound.
    PutLE32(s + 36, f.largestFrame * fps + audioBytesPerSecond);
    PutLE32(s + layout::kFlags, f.flags);
    PutLE32(s + layout::kTotalFrames, f.totalFrames);
    PutLE32(s + 56, 2);  // streams
    // Suggested buffer: the larger of one frame or one audio chunk, plus its 8-byte chunk header.
    PutLE32(s + 60, std::max<uint32_t>(f.largestFrame, audioBytesPerSecond) + 8);
    PutLE32(s + layout::kWidth, width);
    PutLE32(s + layout::kHeight, height);

    // Video stream list.
    PutTag(s + 88, "LIST");
    // The video strl list spans 88 to 356, counted from the "strl" tag at 96.
    PutLE32(s + 92, 356 - 96);
    PutTag(s + 96, "strl");
    PutTag(s + 100, "strh");
    PutLE32(s + 104, 56);
    PutTag(s + 108, "vids");
    PutTag(s + 112, "MJPG");
    PutLE32(s + layout::kVideoScale, 1);
    PutLE32(s + layout::kVideoRate, fps);
    PutLE32(s + layout::kVideoLength, f.totalFrames);
    PutLE32(s + 144, f.largestFrame);
    PutLE32(s + 148, 0xFFFFFFFFu);  // quality: default
    // Frame rectangle: left and top stay zero, right and bottom are the picture size cut to 16
    // bits.
    PutLE16(s + 160, static_cast<uint16_t>(width));
    PutLE16(s + 162, static_cast<uint16_t>(height));
    PutTag(s + 164, "strf");
    PutLE32(s + 168, 40);
    PutLE32(s + 172, 40);
    PutLE32(s + 176, width);
    PutLE32(s + 180, height);
    PutLE16(s + 184, 1);
    PutLE16(s + 186, 24);
    PutTag(s + 188, "MJPG");
    // BITMAPINFOHEADER image size of an uncompressed 24-bit picture: 1280 x 720 x 3 = 2764800.
    PutLE32(s + 192, width * height * 3);
    PutTag(s + layout::kStreamData, "strd");
    PutLE32(s + layout::kStreamData + 4, layout::kStreamDataBytes);
    // Start time, gains and group key sit inside the strd payload, which runs from 220 to 356.
    std::memcpy(s + layout::kStartTime, f.start.data(), f.start.size());
    std::memcpy(s + layout::kGains, spec.gains.data(), spec.gains.size());
    s[layout::kGroupKey] = f.groupKey;

    // Audio stream list: IMA ADPCM, counted in 256-byte blocks.
    PutTag(s + 356, "LIST");
    PutLE32(s + 360, 460 - 364);
    PutTag(s + 364, "strl");
    PutTag(s + 368, "strh");
    PutLE32(s + 372, 56);
    PutTag(s + 376, "auds");
    // Scale is the block size and rate the bytes per second, so rate / scale is blocks per second,
    // the unit of the stream length at 408.
    PutLE32(s + 396, static_cast<uint32_t>(kImaAdpcmBlockBytes));  // scale
    PutLE32(s + 400, audioBytesPerSecond);                         // rate
    PutLE32(s + layout::kAudioLength, f.audioBlocks);
    PutLE32(s + 412, audioBytesPerSecond);
    PutLE32(s + 416, 0xFFFFFFFFu);
    PutLE32(s + 420, static_cast<uint32_t>(kImaAdpcmBlockBytes));  // sample size
    PutTag(s + 432, "strf");
    PutLE32(s + 436, 20);
    uint8_t* wave = s + layout::kAudioFormat;
    // WAVEFORMATEX: format 17, one channel, blockAlign of one ADPCM block, 4 bits per sample, then
    // 2 extra bytes holding samples per block; it ends at 460.
    PutLE16(wave, 17);  // IMA ADPCM
    PutLE16(wave + 2, 1);
    PutLE32(wave + 4, ToneMaker::kSampleRate);
    PutLE32(wave + 8, audioBytesPerSecond);
    PutLE16(wave + 12, static_cast<uint16_t>(kImaAdpcmBlockBytes));
    PutLE16(wave + 14, 4);
    PutLE16(wave + 16, 2);  // extra bytes: samples per block
    PutLE16(wave + 18, static_cast<uint16_t>(kImaAdpcmSamplesPerBlock));

    // JUNK fills 460 to 500; its size 500 - 468 = 32 counts from after its own 8-byte header.
    PutTag(s + 460, "JUNK");
    PutLE32(s + 464, layout::kMovieList - 468);
    PutTag(s + layout::kMovieList, "LIST");
    // The movie list header takes the last 12 bytes of the header sector, so the first chunk
    // starts at 512.
    PutLE32(s + layout::kMovieListSize, f.movieListSize);
    PutTag(s + layout::kMovieFourcc, "movi");
    return sector;
}

// Each idx1 entry is 16 bytes: tag, flags, offset from the "movi" tag at 508, and data size
// without the chunk header.
void AppendIndexEntry(std::vector<uint8_t>* index, const char* tag, uint32_t offset, uint32_t size) {
    uint8_t entry[16];
    PutTag(entry, tag);
    PutLE32(entry + 4, layout::kIndexFlags);
    PutLE32(entry + 8, offset);
    PutLE32(entry + 12, size);
    index->insert(index->end(), entry, entry + 16);
}

// A card side-data area: signature, byte count, (IQ: one more word,) records; whole sectors.
std::vector<uint8_t> SideDataArea(const char* signature, const std::vector<uint8_t>& records,
                                  const uint32_t* extra) {
    // With `extra` the header is IqHeader::kSize bytes and the extra word goes at 8, otherwise
    // signature and count fill 8 bytes. The vector starts zeroed, so the tail up to the sector
    // boundary is zeros.
    const std::size_t header = extra ? IqHeader::kSize : 8;
    std::vector<uint8_t> area(
        static_cast<std::size_t>(RoundUpToSector(static_cast<int64_t>(header + records.size()))));
    PutTag(area.data(), signature);
    PutLE32(area.data() + 4, static_cast<uint32_t>(records.size()));
    if (extra) PutLE32(area.data() + 8, *extra);
    std::copy(records.begin(), records.end(), area.begin() + static_cast<std::ptrdiff_t>(header));
    return area;
}

}  // namespace

// Positional writes into an open file, relative to `base`, never at or past `end` (-1: no end).
class RecordingWriter::Sink {
public:
    // With base 0 and end -1 (the file case), offsets are file positions and nothing is clipped.
    Sink(int fd, int64_t base, int64_t end) : m_fd(fd), m_base(base), m_end(end) {}
    bool Write(int64_t offset, const uint8_t* data, std::size_t size) {
        int64_t at = m_base + offset;
        if (m_end >= 0) {
            // A write wholly at or past the end is dropped yet reported as success, so a region
            // that overruns the card keeps only what fits.
            if (at >= m_end) return true;
            // A write that straddles the end is shortened to the bytes before it.
            size = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(size), m_end - at));
        }
        // pwrite may write fewer bytes than asked, so the loop continues until all are out. A zero
        // or negative return is treated as failure, which also keeps the loop from spinning.
        while (size > 0) {
            const ssize_t written = ::pwrite(m_fd, data, size, at);
            if (written <= 0) return false;
            data += written;
            at += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }
    bool Write(int64_t offset, const std::vector<uint8_t>& bytes) {
        return Write(offset, bytes.data(), bytes.size());
    }

private:
    int m_fd;
    int64_t m_base;
    int64_t m_end;
};

RecordingWriter::RecordingWriter(const RecordingSpec& spec, SideDataMaker* drive)
    : m_spec(spec), m_drive(drive) {}

TimeBytes RecordingWriter::StartOf(const RecordingSpec& spec, int number) {
    const TimeBytes base{static_cast<uint8_t>(spec.year - 2000), static_cast<uint8_t>(spec.month),
                         static_cast<uint8_t>(spec.day),         static_cast<uint8_t>(spec.hour),
                         static_cast<uint8_t>(spec.minute),      static_cast<uint8_t>(spec.second)};
    // One minute per recording by default. With a gap the step is length plus gap: seconds 3 and
    // gap 2 put recording 4 at 4 x 5 = 20 seconds after the start.
    const int64_t step = spec.gapSeconds ? static_cast<int64_t>(spec.seconds) + *spec.gapSeconds : 60;
    return AddSeconds(base, static_cast<int64_t>(number) * step);
}

std::string RecordingWriter::Prepare() {
    const RecordingSpec& s = m_spec;
    if (m_drive == nullptr) return "no drive to follow";
    if (s.fps < 1 || s.fps > 60) return "the frame rate must be 1 to 60";
    if (s.seconds < 1) return "a recording lasts at least one second";
    if (s.gapSeconds && *s.gapSeconds < 0) return "the gap between recordings cannot be negative";
    // The year is stored as year - 2000 in one byte, hence 2000 to 2255.
    if (s.year < 2000 || s.year > 2255 || s.month < 1 || s.month > 12 || s.day < 1 || s.day > 31 ||
        s.hour < 0 || s.hour > 23 || s.minute < 0 || s.minute > 59 || s.second < 0 || s.second > 59)
        return "the start time is out of range";
    // The encoder is opened once per writer; later calls only repeat the checks.
    if (m_frames.IsOpen()) return {};
    std::string error;
    // Two channels only for 1280x480, as Channels decides.
    if (!m_frames.Open(s.width, s.height, Channels(s.width, s.height), &error)) return error;
    return {};
}

std::string RecordingWriter::WriteCard(int fd, int64_t base, int64_t cardEnd, int number,
                                       const RecordingDamage& damage, RecordingSummary* summary) {
    std::string error = Prepare();
    if (!error.empty()) return error;
    // Both damages touch frame 2 of the first second, and duplicateIndex also drops one chunk from
    // that second. So it needs kDamagedFrame + 2 = 4 frames per second: with fps 4 the second
    // still holds frames 0, 1 and the doubled 2.
    if (damage.duplicateIndex || damage.misalignedIndex) {
        if (static_cast<uint32_t>(m_spec.fps) < kDamagedFrame + 2)
            return "the frame rate is too low for that damage";
    }
    // Writes stop at the card end or at the end of the recording region, whichever comes first.
    Sink sink(fd, base, std::min<int64_t>(cardEnd, base + kRecordingRegionBytes));
    return Write(sink, true, number, damage, summary);
}

std::string RecordingWriter::WriteFile(const std::string& path, int number, RecordingSummary* summary) {
    std::string error = Prepare();
    if (!error.empty()) return error;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create " + path;
    Sink sink(fd, 0, -1);
    // Files are always written undamaged.
    std::string result = Write(sink, false, number, {}, summary);
    // A close failure is reported only when the write itself succeeded, so the first error wins.
    if (::close(fd) != 0 && result.empty()) result = "cannot write " + path;
    return result;
}

std::string RecordingWriter::Write(Sink& sink, bool card, int number, const RecordingDamage& damage,
                                   RecordingSummary* summary) {
    const int fps = m_spec.fps;
    const int seconds = m_spec.seconds;
    // Chunk data must end before the reserved index position, so that even a recording cut off
    // there could still get its index where the header says.
    const int64_t dataLimit = card ? layout::kPreallocatedIndex : INT64_MAX;
    auto tooLong = [] {
        return std::string("the recording does not fit in its card region (fewer seconds?)");
    };

    // Filled throughout and handed to the caller only at the end, so an early return leaves
    // *summary untouched.
    RecordingSummary out;
    out.start = StartOf(m_spec, number);
    out.groupKey = GroupKeyOf(m_spec, number);
    ToneMaker tone(number);
    std::vector<uint8_t> index;
    std::vector<uint32_t> secondStarts;
    uint32_t frameNumber = 0;  // video index entries so far: the number each picture shows
    uint32_t largestFrame = 0;
    // Chunks start right after the 512-byte header sector.
    int64_t position = layout::kFirstChunk;
    std::vector<uint8_t> chunk;

    // Writes one chunk at `position` (whole sectors on the card); `written` bytes of its data
    // reach the medium (fewer when the power goes mid-write).
    auto putChunk = [&](const char* tag, const std::vector<uint8_t>& data,
                        std::size_t written) -> std::string {
        // On the card each chunk takes whole sectors, zero-padded; in a file chunks are packed
        // back to back with no RIFF pad byte.
        const int64_t step = card ? RoundUpToSector(8 + static_cast<int64_t>(data.size()))
                                  : 8 + static_cast<int64_t>(data.size());
        // Checked against the full step even for a half-written chunk, since position always
        // advances by the full step.
        if (position + step > dataLimit) return tooLong();
        // A half-written chunk keeps its full size in its header, but only 8 + written bytes go to
        // the sink.
        chunk.assign(
            static_cast<std::size_t>(written == data.size() ? step : 8 + static_cast<int64_t>(written)), 0);
        PutTag(chunk.data(), tag);
        PutLE32(chunk.data() + 4, static_cast<uint32_t>(data.size()));
        std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(written), chunk.begin() + 8);
        if (!sink.Write(position, chunk)) return std::string("cannot write a chunk");
        position += step;
        return {};
    };

    for (int second = 0; second < seconds; ++second) {
        int chunks = fps;
        // kShortSecondMissing frames come off the second second, or off the only one.
        if (damage.shortSecond && second == (seconds > 1 ? 1 : 0)) chunks -= kShortSecondMissing;
        if (damage.duplicateIndex && second == 0) chunks -= 1;  // the doubled entry fills the gap
        // Every second keeps at least one video chunk, even when damage removes fps or more.
        chunks = std::max(chunks, 1);
        const bool cut = damage.powerLoss && second == seconds - 1;
        // Power loss keeps at most kPowerLossFrames chunks of the last second and writes the last
        // of them half. The break below then skips that second's sound.
        if (cut) chunks = std::min(chunks, kPowerLossFrames);
        // Each second's first index entry number; SideDataMaker uses these to tie fixes and
        // samples to frames.
        secondStarts.push_back(frameNumber);
        for (int c = 0; c < chunks; ++c) {
            // The picture shows the index entry count, so after the doubled entry for frame 2 the
            // next chunk shows 4, not 3.
            const std::vector<uint8_t> frame = m_frames.Make(number, frameNumber);
            if (frame.empty()) return "the MJPEG encoder failed";
            largestFrame = std::max(largestFrame, static_cast<uint32_t>(frame.size()));
            const bool halfWritten = cut && c == chunks - 1;
            const int64_t chunkAt = position;
            const std::string error = putChunk("00dc", frame, halfWritten ? frame.size() / 2 : frame.size());
            if (!error.empty()) return error;
            ++out.videoChunks;
            // Index offsets count from "movi" at 508, so the first chunk at 512 gets offset 4.
            const auto offset = static_cast<uint32_t>(chunkAt - layout::kMovieFourcc);
            const auto size = static_cast<uint32_t>(frame.size());
            const bool damaged = frameNumber == kDamagedFrame;
            AppendIndexEntry(&index, "00dc",
                             damaged && damage.misalignedIndex ? offset + kMisalignBytes : offset, size);
            ++frameNumber;
            // The doubled entry repeats frame 2's offset and uses up an entry number. That is why
            // second 0 wrote one chunk fewer: it still ends with fps entries.
            if (damaged && damage.duplicateIndex) {
                AppendIndexEntry(&index, "00dc", offset, size);
                ++frameNumber;
            }
        }
        if (cut) break;
        const int64_t audioAt = position;
        // One tone chunk closes each full second, after its video chunks.
        const std::string error = putChunk("01wb", tone.NextSecond(), ToneMaker::kChunkBytes);
        if (!error.empty()) return error;
        AppendIndexEntry(&index, "01wb", static_cast<uint32_t>(audioAt - layout::kMovieFourcc),
                         static_cast<uint32_t>(ToneMaker::kChunkBytes));
        ++out.audioChunks;
    }
    out.frames = frameNumber;
    out.indexBytes = static_cast<uint32_t>(index.size());
    // Called once per recording, power loss included, so the drive's position and clock move on
    // for the next recording.
    out.sideData = m_drive->Make(number, out.start, secondStarts, frameNumber, m_spec.gains);

    HeaderFigures figures;
    figures.start = out.start;
    figures.groupKey = out.groupKey;
    figures.largestFrame = largestFrame;
    if (card && damage.powerLoss) {
        // Never closed: the header still holds what the recorder wrote when it began.
        figures.movieListSize = static_cast<uint32_t>(layout::kPreallocatedIndex - layout::kMovieList);
        // M is kPreallocatedIndex - 500, so M + 500 still names the reserved index position,
        // although no index was written.
        figures.riffSize = static_cast<uint32_t>(layout::kPreallocatedIndex);
        out.indexOffset = layout::kPreallocatedIndex;
        out.indexBytes = 0;
        // The end of the last chunk, counted at full size even when it was half written.
        out.end = position;
    } else if (card) {
        // The index sector starts with a dummy "00dc" header that closes the movie list, so the
        // "idx1" header lands 8 bytes into the sector.
        const int64_t indexAt = position;
        // The 16 lead bytes are the dummy chunk header and the idx1 header; the whole is
        // zero-padded to sectors.
        std::vector<uint8_t> sectors(
            static_cast<std::size_t>(RoundUpToSector(16 + static_cast<int64_t>(index.size()))));
        PutTag(sectors.data(), "00dc");
        PutLE32(sectors.data() + 4, 0x10);
        PutTag(sectors.data() + 8, "idx1");
        PutLE32(sectors.data() + 12, static_cast<uint32_t>(index.size()));
        std::copy(index.begin(), index.end(), sectors.begin() + 16);
        // The index may run past kPreallocatedIndex but must end before the IQ side-data area.
        if (indexAt + static_cast<int64_t>(sectors.size()) > layout::kIqArea) return tooLong();
        if (!sink.Write(indexAt, sectors)) return "cannot write the index";
        // M counts from 508, so it includes the dummy 8-byte header and M + 500 equals indexAt.
        figures.movieListSize = static_cast<uint32_t>(indexAt - layout::kMovieList);
        // The RIFF size excludes its own tag and size: the end of the idx1 data minus 8. Sector
        // padding is not counted.
        figures.riffSize = static_cast<uint32_t>(indexAt + 16 + static_cast<int64_t>(index.size()) - 8);
        figures.flags = layout::kMainHeaderHasIndex;
        figures.totalFrames = out.frames;
        // The audio length is in blocks: whole seconds of sound times blocks per second.
        figures.audioBlocks = out.audioChunks * static_cast<uint32_t>(ToneMaker::kBlocksPerSecond);
        out.indexOffset = indexAt;
        out.end = indexAt + 16 + static_cast<int64_t>(index.size());
    } else {
        const int64_t indexAt = position;
        std::vector<uint8_t> idx1(8 + index.size());
        PutTag(idx1.data(), "idx1");
        PutLE32(idx1.data() + 4, static_cast<uint32_t>(index.size()));
        std::copy(index.begin(), index.end(), idx1.begin() + 8);
        if (!sink.Write(indexAt, idx1)) return "cannot write the index";
        // In a file, M runs from "movi" to the idx1 chunk that directly follows the last chunk.
        figures.movieListSize = static_cast<uint32_t>(indexAt - layout::kMovieFourcc);
        // The RIFF chunk ends with idx1; the side data written after it lies outside it.
        figures.riffSize = static_cast<uint32_t>(indexAt + static_cast<int64_t>(idx1.size()) - 8);
        figures.flags = layout::kMainHeaderHasIndex;
        figures.totalFrames = out.frames;
        figures.audioBlocks = out.audioChunks * static_cast<uint32_t>(ToneMaker::kBlocksPerSecond);
        out.indexOffset = indexAt;
        out.end = indexAt + static_cast<int64_t>(idx1.size());
    }
    out.movieListSize = figures.movieListSize;
    // Built last so it carries the final sizes and totals.
    const auto header = BuildHeader(m_spec, figures);
    if (!sink.Write(0, header.data(), header.size())) return "cannot write the header";

    const SideData& side = out.sideData;
    if (card) {
        // Each area goes at its fixed offset in the region; the Sink drops any part that lies past
        // the card's end.
        if (!sink.Write(layout::kIqArea, SideDataArea("YQIQ", side.iq, &side.iqExtra)) ||
            !sink.Write(layout::kGSensorArea, SideDataArea("YQGS", side.gsensor, nullptr)) ||
            !sink.Write(layout::kGpsArea, SideDataArea("YQGI", side.gps, nullptr)))
            return "cannot write the side data";
        // Zeroing comes after the real header was written, so only the first sector is lost;
        // chunks, index and side data stay.
        if (damage.zeroHeader) {
            const std::array<uint8_t, layout::kHeaderBytes> zeros{};
            if (!sink.Write(0, zeros.data(), zeros.size())) return "cannot zero the header";
        }
    } else {
        // Side data follows the RIFF chunk, each chunk unpadded.
        YQAviHeader yq;
        std::memcpy(yq.bytes.data(), "0040", 4);
        // Resolution code and fps byte describe the picture, while start time and total frames
        // repeat the header's figures.
        yq.bytes[YQAviHeader::kResolutionOffset] =
            ResolutionCode(static_cast<uint32_t>(m_spec.width), static_cast<uint32_t>(m_spec.height));
        yq.bytes[YQAviHeader::kFpsOffset] = static_cast<uint8_t>(fps);
        std::copy(out.start.begin(), out.start.end(), yq.bytes.begin() + YQAviHeader::kStartTimeOffset);
        PutLE32(&yq.bytes[YQAviHeader::kTotalFramesOffset], out.frames);
        GSensorHeader gsensorHeader;
        gsensorHeader.byteCount = static_cast<uint32_t>(side.gsensor.size());
        gsensorHeader.gains = side.gains;
        const auto gsrh = gsensorHeader.Pack();
        const auto iqdh = IqHeader{static_cast<uint32_t>(side.iq.size()), side.iqExtra}.Pack();
        const struct {
            const char* tag;
            const uint8_t* data;
            std::size_t size;
        } trailing[] = {
            {"gps1", side.gps.data(), side.gps.size()},         {"gsrh", gsrh.data(), gsrh.size()},
            {"gsr1", side.gsensor.data(), side.gsensor.size()}, {"iqdh", iqdh.data(), iqdh.size()},
            {"iqd1", side.iq.data(), side.iq.size()},           {"yqh1", yq.bytes.data(), yq.bytes.size()}};
        // Chunks follow one another at out.end, each with an 8-byte header and no pad byte, so
        // out.end finishes as the file size.
        for (const auto& t : trailing) {
            std::vector<uint8_t> bytes(8 + t.size);
            PutTag(bytes.data(), t.tag);
            PutLE32(bytes.data() + 4, static_cast<uint32_t>(t.size));
            std::copy(t.data, t.data + t.size, bytes.begin() + 8);
            if (!sink.Write(out.end, bytes)) return "cannot write the side data";
            out.end += static_cast<int64_t>(bytes.size());
        }
    }
    if (summary) *summary = std::move(out);
    return {};
}

}  // namespace qrn::recsim
