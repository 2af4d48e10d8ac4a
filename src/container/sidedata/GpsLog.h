#pragma once
// The recorder's GPS log file on the card: "GPSL" at offset 0, the records' byte count as a u32 at
// offset 6, and 32-byte GPS records from offset 0x20000. Consecutive records with the same index
// form one segment (one drive).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "container/sidedata/GpsRecord.h"

namespace qrn {

class FileIOInstance;

struct GpsLogSegment {
    uint16_t index = 0;     // the records' shared index
    std::size_t first = 0;  // position of the segment's first record
    std::size_t count = 0;  // records in the segment
};

class GpsLog {
public:
    static constexpr std::size_t kHeaderSize = 32;  // what is read to recognise the log
    static constexpr std::size_t kByteCountOffset = 6;
    static constexpr std::size_t kFirstRecordOffset = 0x20000;

    // True when `head` begins with "GPSL".
    static bool IsGpsLog(std::span<const uint8_t> head);
    // The record count the header declares (byte count / 32, remainder ignored); 0 when the
    // header is too short to hold the byte count.
    static uint32_t DeclaredRecordCount(std::span<const uint8_t> head);

    // Reads the log from an open file (read from its start). Fails (false, no records) when the
    // file is not a log. A byte count larger than the file is limited to the records present,
    // with a trace.
    bool Load(FileIOInstance& file);
    // The same from the whole file's bytes in memory.
    bool Parse(std::span<const uint8_t> fileBytes);

    const std::vector<GpsRecord>& Records() const { return m_records; }
    uint32_t DeclaredCount() const { return m_declaredCount; }

    // Runs of consecutive records with the same index, in order.
    std::vector<GpsLogSegment> Segments() const { return SplitSegments(m_records); }
    static std::vector<GpsLogSegment> SplitSegments(std::span<const GpsRecord> records);

private:
    std::vector<GpsRecord> m_records;
    uint32_t m_declaredCount = 0;
};

}  // namespace qrn
