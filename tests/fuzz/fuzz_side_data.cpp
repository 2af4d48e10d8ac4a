// Feeds arbitrary GPS, G-sensor and IQ records and GPS log files to their decoders and checks
// the results against the input:
//  - every record and header packs back to exactly the bytes it was parsed from;
//  - a GPS stream gives one entry per whole record, each fix and 'V' record carries its own
//    index and any other letter repeats the entry before it; a route over several streams
//    keeps every entry and shifts each index by the frames of the recordings before it;
//  - G-sensor scaling keeps the count the header and the data allow, each index, each
//    value's sign, and never leaves -1024..1024; samples pack back to what they hold;
//  - IQ and G-sensor joining shifts the indexes it should and keeps every other byte;
//  - a GPS log read from memory and the same log read through a file agree, record for
//    record, with the bytes at their offsets, and its segments cover it in runs.
//
// Input: one control byte, two 16-bit lengths (GPS stream, G-sensor data), then the GPS
// stream, the 7-byte G-sensor header and data, and the rest as IQ records; the whole input
// after the control byte is also the GPS log's head and records (control bit 0: the head
// starts with "GPSL" already; bits 1-7: the log's records start that many records early,
// cutting them off at the end of the file).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzLengthFlags.h"
#include "MemoryFileIO.h"
#include "base/LittleEndian.h"
#include "container/sidedata/GSensorSample.h"
#include "container/sidedata/GpsLog.h"
#include "container/sidedata/GpsRecord.h"
#include "container/sidedata/IqRecord.h"
#include "container/sidedata/SideDataJoin.h"

namespace {

using namespace qrn;
using Bytes = std::vector<uint8_t>;

void Fail(const char* what) {
    fuzz::Fail("fuzz_side_data", what);
}

bool IsFix(uint8_t status) {
    return status == 'A' || status == 'B' || status == 'C';
}

void CheckGpsStream(std::span<const uint8_t> stream) {
    const std::size_t count = stream.size() / gps_record::kSize;
    const std::vector<GpsValEntry> entries = DecodeGpsStream(stream);
    if (entries.size() != count) Fail("a GPS stream gave another number of entries than whole records");
    GpsValEntry previous;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* raw = stream.data() + i * gps_record::kSize;
        const GpsRecord record = GpsRecord::Parse(raw);
        const auto packed = record.Pack();
        if (std::memcmp(packed.data(), raw, gps_record::kSize) != 0)
            Fail("a GPS record does not pack back to its bytes");
        const GpsValEntry& entry = entries[i];
        if (IsFix(record.status) || record.status == 'V') {
            if (entry.index != record.index) Fail("a GPS entry lost its record's index");
            // A fix whose position no place on earth has counts as no fix.
            const bool onEarth = GpsRecordPosition(record).has_value();
            if (entry.valid != (onEarth ? 1 : 0)) Fail("a GPS entry's validity is not its status and place");
            if (entry.valid && !IsPositionOnEarth(entry.latitude, entry.longitude))
                Fail("a valid GPS entry lies off the earth");
            if (onEarth && entry.direction != record.direction) Fail("a GPS fix lost its direction");
        } else if (std::memcmp(entry.Pack().data(), previous.Pack().data(), GpsValEntry::kPackedSize) != 0) {
            Fail("an unknown status changed the entry before it");
        }
        previous = entry;
    }

    // The same stream twice, then once more cut mid-record, as the route of three recordings.
    const uint32_t frames[3] = {count > 0 ? GetLE16(stream.data()) : 7u, 0xFFFFu, 3};
    const GpsTrackStream streams[3] = {
        {stream, frames[0]},
        {stream, frames[1]},
        {stream.first(stream.size() - std::min<std::size_t>(stream.size(), 33)), frames[2]}};
    const std::vector<GpsTrackPoint> route = DecodeGpsTrack(streams);
    const std::size_t lastCount = streams[2].stream.size() / gps_record::kSize;
    if (route.size() != 2 * count + lastCount) Fail("the route lost or gained points");
    for (const GpsTrackPoint& point : route) {
        const uint32_t shift = point.recording == 0   ? 0
                               : point.recording == 1 ? frames[0]
                                                      : frames[0] + frames[1];
        if (point.recording > 2 || point.point >= entries.size() ||
            point.value.index != entries[point.point].index + shift)
            Fail("a route point's index is not its entry's shifted by the frames before it");
    }
}

void CheckGSensor(std::span<const uint8_t> header, std::span<const uint8_t> data) {
    const GSensorHeader parsed = GSensorHeader::Parse(header.data());
    if (std::memcmp(parsed.Pack().data(), header.data(), GSensorHeader::kSize) != 0)
        Fail("a G-sensor header does not pack back to its bytes");
    const std::vector<GSensorSample> scaled = ScaleGSensorSamples(data, parsed);
    const std::size_t expected = std::min<std::size_t>(parsed.byteCount, data.size()) / GSensorSample::kSize;
    if (scaled.size() != expected) Fail("G-sensor scaling kept another number of samples");
    for (std::size_t i = 0; i < scaled.size(); ++i) {
        const uint8_t* raw = data.data() + i * GSensorSample::kSize;
        const GSensorSample sample = GSensorSample::Parse(raw);
        if (std::memcmp(sample.Pack().data(), raw, GSensorSample::kSize) != 0)
            Fail("a G-sensor sample does not pack back to its bytes");
        if (scaled[i].index != sample.index) Fail("G-sensor scaling changed an index");
        const int16_t raws[3] = {sample.x, sample.y, sample.z};
        const int16_t outs[3] = {scaled[i].x, scaled[i].y, scaled[i].z};
        for (int axis = 0; axis < 3; ++axis) {
            if (outs[axis] < -kGSensorLimit || outs[axis] > kGSensorLimit)
                Fail("a scaled value left its range");
            if ((raws[axis] < 0 && outs[axis] > 0) || (raws[axis] > 0 && outs[axis] < 0) ||
                (raws[axis] == 0 && outs[axis] != 0))
                Fail("scaling changed a value's sign");
            if (outs[axis] != ScaleGSensorValue(raws[axis], parsed.gains[axis]))
                Fail("a sample was scaled with another axis's gain");
        }
    }
    const Bytes packed = PackGSensorSamples(scaled);
    if (packed.size() != scaled.size() * GSensorSample::kSize) Fail("packed samples have another size");
    for (std::size_t i = 0; i < scaled.size(); ++i) {
        const GSensorSample back = GSensorSample::Parse(packed.data() + i * GSensorSample::kSize);
        if (back.index != scaled[i].index || back.x != scaled[i].x || back.y != scaled[i].y ||
            back.z != scaled[i].z)
            Fail("a packed sample reads back otherwise");
    }

    const uint32_t shift = parsed.byteCount;
    Bytes joined;
    SideDataJoin::AppendGSensor(joined, data, shift);
    if (joined.size() != data.size() / GSensorSample::kSize * GSensorSample::kSize)
        Fail("joining kept another number of G-sensor samples");
    for (std::size_t at = 0; at < joined.size(); at += GSensorSample::kSize) {
        if (GetLE16(joined.data() + at) != static_cast<uint16_t>(GetLE16(data.data() + at) + shift) ||
            std::memcmp(joined.data() + at + 2, data.data() + at + 2, GSensorSample::kSize - 2) != 0)
            Fail("joining changed a G-sensor sample beyond its index");
    }
}

void CheckIq(std::span<const uint8_t> iq, uint32_t shift) {
    if (iq.size() >= IqHeader::kSize) {
        const IqHeader header = IqHeader::Parse(iq.data());
        const auto packed = header.Pack();
        if (IqHeader::HasSignature(iq) && std::memcmp(packed.data(), iq.data(), IqHeader::kSize) != 0)
            Fail("an IQ header does not pack back to its bytes");
    }
    Bytes joined;
    SideDataJoin::AppendIq(joined, iq, shift);
    if (joined.size() != iq.size() / iq_record::kSize * iq_record::kSize)
        Fail("joining kept another number of IQ records");
    bool shifting = true;
    for (std::size_t at = 0; at < joined.size(); at += iq_record::kSize) {
        const uint16_t index = iq_record::Index(iq.data() + at);
        const uint16_t expected = shifting ? static_cast<uint16_t>(index + shift) : index;
        if (iq_record::Index(joined.data() + at) != expected) Fail("joining shifted the wrong IQ records");
        if (std::memcmp(joined.data() + at + iq_record::kOpaque, iq.data() + at + iq_record::kOpaque,
                        iq_record::kOpaqueSize) != 0)
            Fail("joining changed an IQ record's own bytes");
        if (index == 0) shifting = false;
    }
}

void CheckGpsLog(std::span<const uint8_t> body, uint8_t control) {
    // The head is the input's first 32 bytes; its records start early by some records so
    // that a short input still reaches them, the file ending where the input ends.
    const std::size_t early = static_cast<std::size_t>(control >> 1) * gps_record::kSize;
    const std::size_t headBytes = std::min(body.size(), GpsLog::kHeaderSize);
    const std::size_t recordsAt = GpsLog::kFirstRecordOffset - std::min(early, GpsLog::kFirstRecordOffset);
    Bytes file(std::max(recordsAt + body.size(), headBytes), 0);
    std::copy_n(body.begin(), headBytes, file.begin());
    if ((control & 1) != 0 && file.size() >= 4) std::memcpy(file.data(), "GPSL", 4);
    std::copy(body.begin(), body.end(), file.begin() + static_cast<std::ptrdiff_t>(recordsAt));
    if (recordsAt < GpsLog::kHeaderSize && (control & 1) != 0 && file.size() >= 4)
        std::memcpy(file.data(), "GPSL", 4);

    GpsLog fromMemory;
    const bool parsed = fromMemory.Parse(file);
    if (parsed != GpsLog::IsGpsLog(file)) Fail("a GPS log was taken or refused against its signature");
    fuzz::MemoryFileIO io(file);
    io.Open("memory", "rb");
    GpsLog fromFile;
    if (fromFile.Load(io) != parsed) Fail("a GPS log loads from a file but not from memory, or the reverse");
    if (!parsed) return;
    if (fromMemory.DeclaredCount() != fromFile.DeclaredCount() ||
        fromMemory.Records().size() != fromFile.Records().size())
        Fail("a GPS log from a file and from memory hold other counts");
    const std::size_t present = file.size() > GpsLog::kFirstRecordOffset
                                    ? (file.size() - GpsLog::kFirstRecordOffset) / gps_record::kSize
                                    : 0;
    if (fromMemory.Records().size() != std::min<std::size_t>(fromMemory.DeclaredCount(), present))
        Fail("a GPS log holds another number of records than declared and present");
    for (std::size_t i = 0; i < fromMemory.Records().size(); ++i) {
        const uint8_t* raw = file.data() + GpsLog::kFirstRecordOffset + i * gps_record::kSize;
        if (std::memcmp(fromMemory.Records()[i].Pack().data(), raw, gps_record::kSize) != 0 ||
            std::memcmp(fromFile.Records()[i].Pack().data(), raw, gps_record::kSize) != 0)
            Fail("a GPS log record is not the bytes at its offset");
    }
    std::size_t next = 0;
    const std::vector<GpsLogSegment> segments = fromMemory.Segments();
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const GpsLogSegment& segment = segments[s];
        if (segment.first != next || segment.count == 0) Fail("GPS log segments leave gaps");
        if (s > 0 && segments[s - 1].index == segment.index)
            Fail("two GPS log segments in a row share an index");
        for (std::size_t i = segment.first; i < segment.first + segment.count; ++i)
            if (fromMemory.Records()[i].index != segment.index)
                Fail("a segment holds a record of another index");
        next += segment.count;
    }
    if (next != fromMemory.Records().size()) Fail("GPS log segments do not cover the log");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qrn::fuzz::AllowWholeInputs(argc, argv, 8192);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const uint8_t control = data[0];
    const std::span<const uint8_t> body(data + 1, size - 1);
    std::span<const uint8_t> rest = body.subspan(4);
    const std::size_t gpsBytes = std::min<std::size_t>(GetLE16(data + 1), rest.size());
    CheckGpsStream(rest.first(gpsBytes));
    rest = rest.subspan(gpsBytes);
    if (rest.size() >= GSensorHeader::kSize) {
        const std::size_t sensorBytes =
            std::min<std::size_t>(GetLE16(data + 3), rest.size() - GSensorHeader::kSize);
        CheckGSensor(rest.first(GSensorHeader::kSize), rest.subspan(GSensorHeader::kSize, sensorBytes));
        rest = rest.subspan(GSensorHeader::kSize + sensorBytes);
    }
    CheckIq(rest, GetLE16(data + 1));
    CheckGpsLog(body, control);
    return 0;
}
