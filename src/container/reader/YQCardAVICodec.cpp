/*
 * Reads a recording's side data from fixed areas of a card recording region, and builds the
 * 36-byte header block from single fields at fixed addresses. Every read goes through
 * ReadInRegion, which refuses any span that would pass the region's end. The GPS, G-sensor and IQ
 * areas share one layout: a sector that opens with a four-byte signature and a record byte count,
 * followed by the records after a per-area header. The static readers work on any region, and the
 * instance methods pass their own reader once the decoder is open.
 */
#include "container/reader/YQCardAVICodec.h"

#include <algorithm>
#include <cstring>

#include "base/LittleEndian.h"
#include "container/ContainerTrace.h"
#include "container/reader/YQAviHeader.h"
#include "storage/CardLayout.h"

namespace qrn {
namespace {

struct Area {
    int64_t address;
    const char* signature;
    uint32_t headerBytes;  // records start here
};

constexpr Area kIqArea{YQCardAVICodec::kIqAreaAddr, "YQIQ", 12};
constexpr Area kGSensorArea{YQCardAVICodec::kGSensorAreaAddr, "YQGS", 8};
constexpr Area kGpsArea{YQCardAVICodec::kGpsAreaAddr, "YQGI", 8};

// Reads inside the region only: a card file's reader would go on into the next region.
bool ReadInRegion(FileIOInstance& region, int64_t regionSize, int64_t address, void* buffer,
                  uint32_t length) {
    // With a region of 4096 bytes, reading 16 bytes at 4088 fails rather than spilling past the
    // region.
    if (address < 0 || address + static_cast<int64_t>(length) > regionSize) return false;
    return AVIDec::ReadReaderAt(region, address, buffer, length);
}

int64_t RegionSize(FileIOInstance& region) {
    // Returning -1 for a closed region makes every later ReadInRegion call fail.
    return region.IsOpen() ? region.Tell(2) : -1;
}

// The records of one area; `firstSector` receives the area's header sector when they exist.
std::vector<uint8_t> ReadAreaRecords(FileIOInstance& region, const Area& area,
                                     std::array<uint8_t, kSectorSize>* firstSector) {
    const int64_t regionSize = RegionSize(region);
    std::array<uint8_t, kSectorSize> sector{};
    if (!ReadInRegion(region, regionSize, area.address, sector.data(), kSectorSize)) return {};
    if (!TagIs(sector.data(), area.signature, 4)) return {};
    // The count is in bytes, not records: it is how many bytes follow the area header.
    uint32_t count = GetLE32(sector.data() + 4);
    if (count == 0) return {};
    // The records stay inside the area (and the region): a larger count is cut to that room.
    const int64_t areaEnd = std::min<int64_t>(area.address + YQCardAVICodec::kAreaBytes, regionSize);
    const uint32_t room = static_cast<uint32_t>(areaEnd - area.address) - area.headerBytes;
    if (count > room) {
        CONTAINER_TRACE("YQCardAVICodec - area %.4s claims %u bytes, cut to its %u \n", area.signature, count,
                        room);
        count = room;
    }
    // The span rounds header plus records up to whole sectors: an 8-byte header with 1000 record
    // bytes gives the smallest multiple of kSectorSize that is not below 1008.
    const uint32_t span = (area.headerBytes + count + kSectorSize - 1) / kSectorSize * kSectorSize;
    std::vector<uint8_t> whole(span);
    // Only the part of the span inside the area is read, and this still covers every byte
    // returned, since header plus count never exceeds the area's room.
    const uint32_t readable = static_cast<uint32_t>(std::min<int64_t>(span, areaEnd - area.address));
    if (!ReadInRegion(region, regionSize, area.address, whole.data(), readable)) {
        CONTAINER_TRACE("YQCardAVICodec - reading area %.4s failed \n", area.signature);
        return {};
    }
    // The header sector is handed out only on success, so callers see it filled exactly when
    // records come back.
    if (firstSector != nullptr) *firstSector = sector;
    return std::vector<uint8_t>(whole.begin() + area.headerBytes, whole.begin() + area.headerBytes + count);
}

}  // namespace

// Recordings are only read: the card file is opened with mode "r".
YQCardAVICodec::YQCardAVICodec(QDiskSystem* volume)
    : AVIDec(m_reader, "r"), AVIEnc(m_writer), m_reader(volume) {}

YQCardAVICodec::~YQCardAVICodec() {
    // The I/O objects are members and go before the bases: both sides close while they exist.
    AVIDec::Close();
    AVIEnc::Close();
}

std::vector<uint8_t> YQCardAVICodec::ReadGpsArea(FileIOInstance& region) {
    return ReadAreaRecords(region, kGpsArea, nullptr);
}

std::vector<uint8_t> YQCardAVICodec::ReadGSensorArea(FileIOInstance& region, std::array<uint8_t, 7>* header) {
    std::vector<uint8_t> samples = ReadAreaRecords(region, kGSensorArea, nullptr);
    if (samples.empty() || header == nullptr) return samples;
    header->fill(0);
    // The G-sensor header is built rather than copied: bytes 0-3 take the sample byte count,
    // little-endian, and bytes 4-6 take the three gains read from AVI_GSENSOR_XYZ_ADDR.
    PutLE32(header->data(), static_cast<uint32_t>(samples.size()));
    if (!ReadInRegion(region, RegionSize(region), AVI_GSENSOR_XYZ_ADDR, header->data() + 4, 3)) {
        // If the gain read fails, the byte count stays and the gains are zeroed, so the samples
        // are still returned.
        std::fill(header->begin() + 4, header->end(), 0);
        CONTAINER_TRACE("YQCardAVICodec::ReadGSensorData - Read AVI_GSENSOR_XYZ_ADDR failed \n");
    }
    return samples;
}

std::vector<uint8_t> YQCardAVICodec::ReadIqArea(FileIOInstance& region, std::array<uint8_t, 12>* header) {
    std::array<uint8_t, kSectorSize> sector{};
    std::vector<uint8_t> records = ReadAreaRecords(region, kIqArea, &sector);
    // The header comes from the sector the signature was checked in, so it is there whenever
    // the records are.
    if (!records.empty() && header != nullptr) std::memcpy(header->data(), sector.data(), header->size());
    return records;
}

std::vector<uint8_t> YQCardAVICodec::BuildHeader(FileIOInstance& region) {
    const int64_t regionSize = RegionSize(region);
    YQAviHeader header;
    uint8_t* h = header.bytes.data();
    std::memcpy(h, "0040", 4);
    uint8_t totalFrames[4], width[4], height[4];
    // Any of these fixed-address reads failing makes the whole header empty.
    if (!ReadInRegion(region, regionSize, kStartTimeAddr, h + YQAviHeader::kStartTimeOffset, 6) ||
        !ReadInRegion(region, regionSize, kRateAddr, h + YQAviHeader::kFpsOffset, 1) ||
        !ReadInRegion(region, regionSize, kTotalFramesAddr, totalFrames, 4) ||
        !ReadInRegion(region, regionSize, kWidthAddr, width, 4) ||
        !ReadInRegion(region, regionSize, kHeightAddr, height, 4) ||
        !ReadInRegion(region, regionSize, kHeaderByte321Addr, h + YQAviHeader::kHeaderByte321Offset, 1))
        return {};
    const uint32_t frames = GetLE32(totalFrames);
    std::memcpy(h + YQAviHeader::kTotalFramesOffset, totalFrames, 4);

    // The recording's size in MiB, from the next-to-last index entry (the last may be cut).
    uint8_t movieListSize[4];
    if (frames > 0 && ReadInRegion(region, regionSize, kMovieListSizeAddr, movieListSize, 4)) {
        // The index sector is taken as kMovieListAddr plus the movie list size stored in the
        // region.
        const int64_t indexSector = kMovieListAddr + static_cast<int64_t>(GetLE32(movieListSize));
        uint8_t sector[kSectorSize];
        if (ReadInRegion(region, regionSize, indexSector, sector, kSectorSize)) {
            const uint32_t indexBytes = GetLE32(sector + 12);
            const uint64_t entries = indexBytes / AVIDec::kIndexEntryBytes;
            uint8_t entry[AVIDec::kIndexEntryBytes];
            // Two entries are needed to reach the next-to-last one, and three or more entries per
            // frame are not accepted; either way the size field stays zero.
            if (entries < 3ull * frames && entries >= 2 &&
                ReadInRegion(region, regionSize,
                             indexSector + 16 + static_cast<int64_t>(entries - 2) * AVIDec::kIndexEntryBytes,
                             entry, sizeof entry)) {
                // The end is that entry's two fields plus 0x10200, and shifting by 20 gives whole
                // MiB: an end of 52428800 bytes gives 50.
                const uint64_t end =
                    static_cast<uint64_t>(GetLE32(entry + 8)) + GetLE32(entry + 12) + 0x10200;
                PutLE16(h + YQAviHeader::kSizeMiBOffset, static_cast<uint16_t>(end >> 20));
            }
        }
    }
    h[YQAviHeader::kResolutionOffset] = ResolutionCode(GetLE32(width), GetLE32(height));
    // Byte 27 flags an empty recording; the lock flags, kept index and any unset size stay zero
    // from the header's initial value.
    h[YQAviHeader::kNoFramesOffset] = frames == 0 ? 1 : 0;
    return std::vector<uint8_t>(header.bytes.begin(), header.bytes.end());
}

std::vector<uint8_t> YQCardAVICodec::ReadGpsData() {
    // Each instance read returns empty while the decoder is closed and otherwise reads from its
    // own card region.
    return AVIDec::IsOpen() ? ReadGpsArea(m_reader) : std::vector<uint8_t>{};
}

std::vector<uint8_t> YQCardAVICodec::ReadGSensorData(std::array<uint8_t, 7>* header) {
    return AVIDec::IsOpen() ? ReadGSensorArea(m_reader, header) : std::vector<uint8_t>{};
}

std::vector<uint8_t> YQCardAVICodec::ReadIqData(std::array<uint8_t, 12>* header) {
    return AVIDec::IsOpen() ? ReadIqArea(m_reader, header) : std::vector<uint8_t>{};
}

std::vector<uint8_t> YQCardAVICodec::ReadHeader() {
    return AVIDec::IsOpen() ? BuildHeader(m_reader) : std::vector<uint8_t>{};
}

}  // namespace qrn
