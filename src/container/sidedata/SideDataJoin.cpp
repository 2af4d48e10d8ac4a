/*
 * Concatenates the GPS, G-sensor and IQ record streams of successive recordings into three growing
 * buffers, adding a per-recording shift to the 16-bit index at the start of each record.
 * AddRecording passes each stream to its static Append helper, and all of them go through
 * AppendRecords. Clear starts a new output. The first AddRecording after Clear fixes the gains and
 * IQ header that JoinedGSensorHeader and IqHeaderBytes report.
 */
#include "container/sidedata/SideDataJoin.h"

#include "base/LittleEndian.h"
#include "container/sidedata/GpsRecord.h"
#include "container/sidedata/IqRecord.h"

namespace qrn {
namespace {

// Appends the whole records of `stream`, adding `shift` to the u16 index at their start for the
// first `shifted` records (all when it is larger than the count).
void AppendRecords(std::vector<uint8_t>& out, std::span<const uint8_t> stream, std::size_t recordSize,
                   uint32_t shift, std::size_t shifted) {
    // Integer division drops a trailing partial record: 70 bytes of 32-byte records give count 2,
    // and only 64 bytes are copied.
    const std::size_t count = stream.size() / recordSize;
    // The offset of the first new record is taken before the insert, and out.data() is read only
    // after it, since the insert may reallocate.
    const std::size_t start = out.size();
    out.insert(out.end(), stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(count * recordSize));
    for (std::size_t i = 0; i < count && i < shifted; ++i) {
        uint8_t* record = out.data() + start + i * recordSize;
        // The sum is truncated to 16 bits, so indexes wrap: 65530 plus a shift of 10 becomes 4.
        PutLE16(record, static_cast<uint16_t>(GetLE16(record) + shift));
    }
}

}  // namespace

void SideDataJoin::AppendGps(std::vector<uint8_t>& out, std::span<const uint8_t> stream, uint32_t shift) {
    // SIZE_MAX is never below the record count, so every record is shifted.
    AppendRecords(out, stream, gps_record::kSize, shift, SIZE_MAX);
}

void SideDataJoin::AppendGSensor(std::vector<uint8_t>& out, std::span<const uint8_t> stream, uint32_t shift) {
    AppendRecords(out, stream, GSensorSample::kSize, shift, SIZE_MAX);
}

void SideDataJoin::AppendIq(std::vector<uint8_t>& out, std::span<const uint8_t> stream, uint32_t shift) {
    const std::size_t count = stream.size() / iq_record::kSize;
    // With no record of index 0, every record is shifted; otherwise the count stops just after the
    // first such record: indexes 5, 6, 0, 1 give shifted = 3, so 0 becomes the shift and 1 is
    // copied unchanged.
    std::size_t shifted = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (iq_record::Index(stream.data() + i * iq_record::kSize) == 0) {
            shifted = i + 1;
            break;
        }
    }
    AppendRecords(out, stream, iq_record::kSize, shift, shifted);
}

void SideDataJoin::Clear() {
    m_gps.clear();
    m_gsensor.clear();
    m_iq.clear();
    m_gains = {};
    m_iqHeader = {};
    m_haveFirst = false;
}

void SideDataJoin::AddRecording(std::span<const uint8_t> gps, std::span<const uint8_t> gsensor,
                                std::span<const uint8_t> iq, uint32_t shift,
                                const std::array<uint8_t, 3>* gains,
                                const std::array<uint8_t, 12>* iqHeader) {
    // Only the first recording after Clear sets the headers; a null pointer then leaves that
    // header zero for the whole output, even if later recordings pass one.
    if (!m_haveFirst) {
        if (gains != nullptr) m_gains = *gains;
        if (iqHeader != nullptr) m_iqHeader = *iqHeader;
        m_haveFirst = true;
    }
    // All three streams of a recording get the same shift.
    AppendGps(m_gps, gps, shift);
    AppendGSensor(m_gsensor, gsensor, shift);
    AppendIq(m_iq, iq, shift);
}

GSensorHeader SideDataJoin::JoinedGSensorHeader() const {
    GSensorHeader header;
    // Counts only the joined whole records, since partial ones were dropped on append.
    header.byteCount = static_cast<uint32_t>(m_gsensor.size());
    header.gains = m_gains;
    return header;
}

}  // namespace qrn
