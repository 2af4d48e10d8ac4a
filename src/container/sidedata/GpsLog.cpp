/*
 * Reads the recorder's GPS log either from an open file or from bytes already in memory, and
 * groups its records into segments. Both paths first clear the stored records and declared count,
 * then check the "GPSL" tag. Each takes the declared count from the header, caps it at the whole
 * records the data actually holds, and parses each 32-byte record. SplitSegments works on any
 * record list, so Segments() gives the same result after either path.
 */
#include "container/sidedata/GpsLog.h"

#include <algorithm>

#include "base/LittleEndian.h"
#include "container/ContainerTrace.h"
#include "storage/FileIOInstance.h"

namespace qrn {
namespace {

// Bounds each read to 2048 records. The chunk buffer is resized and reused across iterations
// instead of reading the whole log at once.
constexpr std::size_t kReadChunkRecords = 2048;  // 64 KiB per read

}  // namespace

bool GpsLog::IsGpsLog(std::span<const uint8_t> head) {
    return head.size() >= 4 && TagIs(head.data(), "GPSL", 4);
}

uint32_t GpsLog::DeclaredRecordCount(std::span<const uint8_t> head) {
    if (head.size() < kByteCountOffset + 4) return 0;
    return GetLE32(head.data() + kByteCountOffset) / gps_record::kSize;
}

bool GpsLog::Parse(std::span<const uint8_t> fileBytes) {
    m_records.clear();
    m_declaredCount = 0;
    if (!IsGpsLog(fileBytes)) return false;
    m_declaredCount = DeclaredRecordCount(fileBytes);
    // The ternary avoids unsigned underflow. Example: 0x20000 + 70 bytes gives 70 / 32 = 2 records
    // present, and a buffer of 0x20000 bytes or fewer gives 0.
    const std::size_t present = fileBytes.size() > kFirstRecordOffset
                                    ? (fileBytes.size() - kFirstRecordOffset) / gps_record::kSize
                                    : 0;
    const std::size_t count = std::min<std::size_t>(m_declaredCount, present);
    if (count < m_declaredCount)
        CONTAINER_TRACE("GpsLog::Parse - %u records declared, %zu present \n", m_declaredCount, count);
    m_records.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        m_records.push_back(GpsRecord::Parse(fileBytes.data() + kFirstRecordOffset + i * gps_record::kSize));
    return true;
}

bool GpsLog::Load(FileIOInstance& file) {
    m_records.clear();
    m_declaredCount = 0;
    uint8_t head[kHeaderSize];
    // The Seek result is compared with the requested position, so any other return counts as
    // failure, as does a short header read.
    if (file.Seek(0, 0) != 0 || file.Read(head, kHeaderSize) != kHeaderSize) {
        CONTAINER_TRACE("GpsLog::Load - header read failed \n");
        return false;
    }
    if (!IsGpsLog(head)) return false;
    m_declaredCount = DeclaredRecordCount(head);

    // Never trust the byte count beyond what the file holds.
    const int64_t size = file.Tell(2);
    // A size at or below 0x20000, including a negative Tell result, yields 0 records present.
    const std::size_t present = size > static_cast<int64_t>(kFirstRecordOffset)
                                    ? static_cast<std::size_t>(size - kFirstRecordOffset) / gps_record::kSize
                                    : 0;
    const std::size_t count = std::min<std::size_t>(m_declaredCount, present);
    if (count < m_declaredCount)
        CONTAINER_TRACE("GpsLog::Load - %u records declared, %zu present \n", m_declaredCount, count);
    // A valid header with no records is still a success, and no further seek or read happens.
    if (count == 0) return true;
    if (file.Seek(static_cast<int32_t>(kFirstRecordOffset), 0) != static_cast<int64_t>(kFirstRecordOffset)) {
        CONTAINER_TRACE("GpsLog::Load - seek to the records failed \n");
        // After a good header, failure still returns true with no records; only a bad or
        // unreadable header returns false.
        return true;
    }
    m_records.reserve(count);
    std::vector<uint8_t> chunk;
    while (m_records.size() < count) {
        const std::size_t take = std::min(kReadChunkRecords, count - m_records.size());
        chunk.resize(take * gps_record::kSize);
        // A short read ends the loop but keeps the records from earlier chunks, so Records() may
        // hold fewer than count.
        if (file.Read(chunk.data(), static_cast<uint32_t>(chunk.size())) != chunk.size()) {
            CONTAINER_TRACE("GpsLog::Load - read failed after %zu records \n", m_records.size());
            break;
        }
        for (std::size_t i = 0; i < take; ++i)
            m_records.push_back(GpsRecord::Parse(chunk.data() + i * gps_record::kSize));
    }
    return true;
}

std::vector<GpsLogSegment> GpsLog::SplitSegments(std::span<const GpsRecord> records) {
    std::vector<GpsLogSegment> segments;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // A new segment starts whenever the index differs from the previous record's. Indexes 5,
        // 5, 7, 5 give three segments, because only consecutive runs merge.
        if (segments.empty() || records[i].index != segments.back().index)
            segments.push_back(GpsLogSegment{records[i].index, i, 0});
        ++segments.back().count;
    }
    return segments;
}

}  // namespace qrn
