/*
 * Reads the side data that a recording file keeps as top-level chunks after its RIFF chunk.
 * FindTrailingChunk steps from chunk to chunk by the sizes in their headers, and each of the four
 * readers asks it for one tag. Two of the readers first look up a header chunk and copy it into a
 * fixed-size array. The destructor closes both the reader and writer bases while the file objects
 * they hold references to still exist.
 */
#include "container/reader/YQAVICodec.h"

#include <algorithm>
#include <cstring>

#include "base/LittleEndian.h"
#include "container/ContainerTrace.h"

namespace qrn {
namespace {

template <std::size_t N>
void FillHeader(const std::optional<std::vector<uint8_t>>& chunk, std::array<uint8_t, N>* header) {
    // A missing chunk leaves the caller's header untouched; a found one zero-fills it and then
    // copies at most N bytes, so a longer chunk is cut and a shorter one leaves trailing zeros.
    if (header == nullptr || !chunk) return;
    header->fill(0);
    if (!chunk->empty()) std::memcpy(header->data(), chunk->data(), std::min(chunk->size(), N));
}

}  // namespace

// Recordings are only read: opening them for writing would refuse read-only files and media.
YQAVICodec::YQAVICodec() : AVIDec(m_reader, "rb"), AVIEnc(m_writer) {}

YQAVICodec::~YQAVICodec() {
    // The I/O objects are members and go before the bases: both sides close while they exist.
    AVIDec::Close();
    AVIEnc::Close();
}

std::optional<std::vector<uint8_t>> YQAVICodec::FindTrailingChunk(FileIOInstance& reader, const char* tag) {
    if (!reader.IsOpen()) return std::nullopt;
    // The value Tell(2) returns is used as the file size; fewer than 8 bytes cannot hold a RIFF
    // header.
    const int64_t fileSize = reader.Tell(2);
    uint8_t header[8];
    if (fileSize < 8 || !ReadReaderAt(reader, 0, header, sizeof header) || !TagIs(header, "RIFF", 4))
        return std::nullopt;
    // The search starts just past the RIFF chunk: a RIFF size of 1000 puts the first trailing
    // chunk header at byte 1008.
    int64_t position = 8 + static_cast<int64_t>(GetLE32(header + 4));
    // A chunk header must fit wholly inside the file, so a partial header at the end stops the
    // search with no result.
    while (position + 8 <= fileSize) {
        if (!ReadReaderAt(reader, position, header, sizeof header)) return std::nullopt;
        const uint32_t size = GetLE32(header + 4);
        const int64_t dataAt = position + 8;
        if (TagIs(header, tag, 4)) {
            if (dataAt + static_cast<int64_t>(size) > fileSize) {
                CONTAINER_TRACE("YQAVICodec - chunk %.4s of %u bytes runs past the end of the file \n", tag,
                                size);
                return std::nullopt;
            }
            std::vector<uint8_t> data(size);
            if (!ReadReaderAt(reader, dataAt, data.data(), size)) {
                CONTAINER_TRACE("YQAVICodec - reading chunk %.4s failed \n", tag);
                return std::nullopt;
            }
            return data;
        }
        // The next chunk starts right after this one's data, with no padding byte added for an odd
        // size.
        position = dataAt + static_cast<int64_t>(size);
    }
    return std::nullopt;
}

std::vector<uint8_t> YQAVICodec::ReadGpsData() {
    if (!AVIDec::IsOpen()) return {};
    return FindTrailingChunk(m_reader, "gps1").value_or(std::vector<uint8_t>{});
}

std::vector<uint8_t> YQAVICodec::ReadGSensorData(std::array<uint8_t, 7>* header) {
    if (!AVIDec::IsOpen()) return {};
    FillHeader(FindTrailingChunk(m_reader, "gsrh"), header);
    return FindTrailingChunk(m_reader, "gsr1").value_or(std::vector<uint8_t>{});
}

std::vector<uint8_t> YQAVICodec::ReadIqData(std::array<uint8_t, 12>* header) {
    if (!AVIDec::IsOpen()) return {};
    FillHeader(FindTrailingChunk(m_reader, "iqdh"), header);
    return FindTrailingChunk(m_reader, "iqd1").value_or(std::vector<uint8_t>{});
}

std::vector<uint8_t> YQAVICodec::ReadHeader() {
    if (!AVIDec::IsOpen()) return {};
    return FindTrailingChunk(m_reader, "yqh1").value_or(std::vector<uint8_t>{});
}

}  // namespace qrn
