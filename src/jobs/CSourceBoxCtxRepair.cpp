// Repairing recordings that were cut off (power lost while recording): the index is rebuilt
// from the chunks found in the recording's region, the frame and stream counts are written
// back and the G-sensor and GPS areas, which the cut left unfinished, are cleared.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "base/LittleEndian.h"
#include "base/Notification.h"
#include "container/reader/YQCardAVICodec.h"
#include "jobs/CSourceBoxCtx.h"
#include "jobs/JobsTrace.h"
#include "jobs/RepairIndex.h"
#include "storage/CardLayout.h"

namespace qrn {
namespace {

// Fields of the first sector the repair reads or rewrites.
constexpr int kTotalFramesAddr = YQCardAVICodec::kTotalFramesAddr;
constexpr int kVideoLengthAddr = 140;
constexpr int kAudioScaleAddr = 396;   // bytes per audio block
constexpr int kAudioRateAddr = 400;    // bytes per second
constexpr int kAudioLengthAddr = 408;  // in audio blocks
constexpr int kMovieListSizeAddr = YQCardAVICodec::kMovieListSizeAddr;
constexpr int64_t kMovieFourccAddr = 508;  // index offsets count from here
constexpr int64_t kFirstChunkAddr = 512;
// Chunks and the index must stay below the side data; the repair clears the G-sensor and GPS
// areas (64 KiB) and leaves the IQ area as it is.
constexpr int64_t kSideDataAddr = YQCardAVICodec::kIqAreaAddr;
constexpr uint32_t kClearedAreaBytes = 2 * YQCardAVICodec::kAreaBytes;
// The recorder's sound: 32 blocks of 256 bytes a second, when the header does not say.
constexpr uint32_t kDefaultBlocksPerSecond = 32;

void PutTag(uint8_t* at, const char* tag) {
    std::memcpy(at, tag, 4);
}

int64_t RoundUpToSector(int64_t bytes) {
    return (bytes + kSectorSize - 1) / kSectorSize * kSectorSize;
}

// Audio blocks per second from the audio stream header (rate / scale).
uint32_t BlocksPerSecond(const uint8_t* header) {
    const uint32_t scale = GetLE32(header + kAudioScaleAddr);
    const uint32_t rate = GetLE32(header + kAudioRateAddr);
    if (scale == 0 || rate % scale != 0 || rate / scale == 0 || rate / scale > 48000)
        return kDefaultBlocksPerSecond;
    return rate / scale;
}

}  // namespace

bool CSourceBoxCtx::RepairByGroup(std::vector<JobGroup>& groups) {
    SendProgress();
    if (!DismountVolume()) return false;
    for (JobRecording& recording : m_fettoplay_vector) {
        // Polled between recordings only: a recording is never left half repaired.
        if (!Running()) {
            JOBS_TRACE("CSourceBoxCtx::RepairByGroup - !m_running\n");
            break;
        }
        JOBS_TRACE("CSourceBoxCtx:%s\n", recording.name.c_str());
        // Both are positions among the kept table entries, so they are compared directly.
        // Two groups naming the same recording repair it once.
        for (const JobGroup& group : groups) {
            if (group.tableSlot != recording.slot) continue;
            JOBS_TRACE("CSourceBoxCtx:%s\n", recording.name.c_str());
            if (!RepairRecording(recording)) return false;
            SendProgress();
            break;
        }
    }
    ResetJob();
    Post(UM_REPAIR_DONE);
    Post(UM_JOB_DONE);
    return true;
}

bool CSourceBoxCtx::RepairRecording(JobRecording& recording) {
    const int64_t start = recording.start;
    const int fps = recording.Fps();
    std::array<uint8_t, kSectorSize> header{};
    if (!ReadCard(start, header.data(), kSectorSize,
                  "CSourceBoxCtx::RepairRecording - SetDevicePointer64 failed \n",
                  "CSourceBoxCtx::RepairRecording - ReadDevice header failed \n"))
        return false;

    // The index goes from the sector at M + 500; a movie list size that puts it outside the
    // region, off a sector boundary or onto the side data names no place the repair may write.
    const uint32_t movieListSize = GetLE32(header.data() + kMovieListSizeAddr);
    const int64_t indexAddr = int64_t{movieListSize} + YQCardAVICodec::kMovieListAddr;
    if (!TagIs(header.data(), "RIFF", 4) || movieListSize == 0 || indexAddr % kSectorSize != 0 ||
        indexAddr + kSectorSize > kSideDataAddr) {
        JOBS_TRACE(
            "CSourceBoxCtx::RepairRecording - %s: movie list size %u is outside the region, not repaired \n",
            recording.name.c_str(), movieListSize);
        return true;
    }
    if (fps == 0) {
        JOBS_TRACE("CSourceBoxCtx::RepairRecording - %s: frame rate 0, not repaired \n",
                   recording.name.c_str());
        return true;
    }

    // The side data of a cut recording is unfinished.
    const std::vector<uint8_t> zeros(kClearedAreaBytes, 0);
    if (!WriteCard(start + YQCardAVICodec::kGSensorAreaAddr, zeros.data(), kClearedAreaBytes)) return false;

    // The index head takes the first entry's room.
    const auto capacity = static_cast<uint32_t>((kSideDataAddr - indexAddr) / RepairIndex::kEntryBytes - 1);
    RepairIndex index(fps, capacity);
    std::array<uint8_t, kSectorSize> sector{};
    // Chunks end where the index begins: what lies from there on is the old index or nothing.
    for (int64_t position = kFirstChunkAddr; position < indexAddr;) {
        if (!ReadCard(start + position, sector.data(), kSectorSize,
                      "CSourceBoxCtx::RepairRecording - SetDevicePointer64 chunk failed \n",
                      "CSourceBoxCtx::RepairRecording - ReadDevice chunk failed \n"))
            return false;
        const bool video = TagIs(sector.data(), "00dc", 4);
        if (!video && !TagIs(sector.data(), "01wb", 4)) {
            JOBS_TRACE("Not Find AVI_HEADER_VIDEO AND AVI_HEADER_AUDIO");
            break;
        }
        const uint32_t size = GetLE32(sector.data() + 4);
        const int64_t step = RoundUpToSector(8 + int64_t{size});
        if (position + step > indexAddr) {
            JOBS_TRACE(
                "CSourceBoxCtx::RepairRecording - chunk of %u bytes at 0x%llx runs into the index, the data "
                "ends "
                "there \n",
                size, static_cast<unsigned long long>(position));
            break;
        }
        const auto offset = static_cast<uint32_t>(position - kMovieFourccAddr);
        if (!(video ? index.AddVideo(offset, size) : index.AddAudio(offset, size))) {
            JOBS_TRACE("CSourceBoxCtx::RepairRecording - the index is full at 0x%llx, the data ends there \n",
                       static_cast<unsigned long long>(position));
            break;
        }
        position += step;
    }
    index.End();

    // The index sectors: "00dc" 0x10 closing the movie list, "idx1" and its byte count, then
    // the entries; the rest of the last sector is zero.
    const std::vector<uint8_t>& entries = index.Entries();
    std::vector<uint8_t> sectors(
        static_cast<std::size_t>(RoundUpToSector(16 + static_cast<int64_t>(entries.size()))));
    std::copy(entries.begin(), entries.end(), sectors.begin() + 16);
    PutTag(sectors.data(), "00dc");
    PutLE32(sectors.data() + 4, RepairIndex::kFlags);
    PutTag(sectors.data() + 8, "idx1");
    PutLE32(sectors.data() + 12, static_cast<uint32_t>(entries.size()));
    if (!WriteCard(start + indexAddr, sectors.data(), static_cast<uint32_t>(sectors.size()))) return false;

    // The counts: frames, and the sound that belongs to that many frames at this rate.
    const uint32_t frames = index.Frames();
    if (!ReadCard(start, header.data(), kSectorSize,
                  "CSourceBoxCtx::RepairRecording - SetDevicePointer64 failed \n",
                  "CSourceBoxCtx::RepairRecording - ReadDevice header failed \n"))
        return false;
    const uint64_t audioBlocks =
        uint64_t{frames} * BlocksPerSecond(header.data()) / static_cast<uint64_t>(fps);
    PutLE32(header.data() + kTotalFramesAddr, frames);
    PutLE32(header.data() + kVideoLengthAddr, frames);
    PutLE32(header.data() + kAudioLengthAddr,
            static_cast<uint32_t>(std::min<uint64_t>(audioBlocks, std::numeric_limits<uint32_t>::max())));
    if (!WriteCard(start, header.data(), kSectorSize)) return false;
    recording.SetTotalFrames(frames);
    JOBS_TRACE("CSourceBoxCtx::RepairRecording - %s: %u frames, %u index entries \n", recording.name.c_str(),
               frames, index.EntryCount());
    return true;
}

}  // namespace qrn
