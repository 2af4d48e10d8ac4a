// Joining the side data of consecutive recordings: index shift, 16-bit wrap, the IQ rule.
#include <gtest/gtest.h>

#include <vector>

#include "base/LittleEndian.h"
#include "container/sidedata/SideDataJoin.h"

namespace qrn {
namespace {

// `count` records of `size` bytes with the given indexes and a recognisable body.
std::vector<uint8_t> Records(std::size_t size, const std::vector<uint16_t>& indexes) {
    // Each record begins with its 16-bit little-endian index. The remaining bytes are set to i *
    // 31 + b, truncated to a byte, so record bodies differ from one another; for example, record 1
    // has byte 2 equal to 33.
    std::vector<uint8_t> out(size * indexes.size());
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        PutLE16(&out[i * size], indexes[i]);
        for (std::size_t b = 2; b < size; ++b) out[i * size + b] = static_cast<uint8_t>(i * 31 + b);
    }
    return out;
}

// Reads the first two bytes of each whole record. A trailing partial record is skipped, because
// the loop stops as soon as at + size passes the end.
std::vector<uint16_t> Indexes(const std::vector<uint8_t>& data, std::size_t size) {
    std::vector<uint16_t> out;
    for (std::size_t at = 0; at + size <= data.size(); at += size) out.push_back(GetLE16(&data[at]));
    return out;
}

// The cast wraps at 16 bits, so Range(65535, 2) gives 65535 then 0.
std::vector<uint16_t> Range(uint16_t first, std::size_t count) {
    std::vector<uint16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(first + i);
    return out;
}

// The same recording is added twice, the second time with an index shift of 900. GPS and G-sensor
// indexes 0..899 continue as 900..1799, and IQ indexes 1..899 become 901..1799.
TEST(SideDataJoin, TwoRecordingsOf900FramesContinueTheIndexes) {
    SideDataJoin join;
    const std::array<uint8_t, 3> gains{1, 2, 3}, otherGains{9, 9, 9};
    std::array<uint8_t, 12> iqHeader{'Y', 'Q', 'I', 'Q', 1, 2, 3, 4, 5, 6, 7, 8};
    const std::array<uint8_t, 12> otherIqHeader{};
    const std::vector<uint8_t> gps = Records(32, Range(0, 900));
    const std::vector<uint8_t> gsensor = Records(8, Range(0, 900));
    const std::vector<uint8_t> iq = Records(24, Range(1, 899));
    // The gains and IQ header passed here are the ones kept. The different ones passed with the
    // second recording must not replace them.
    join.AddRecording(gps, gsensor, iq, 0, &gains, &iqHeader);
    join.AddRecording(gps, gsensor, iq, 900, &otherGains, &otherIqHeader);

    std::vector<uint16_t> expected = Range(0, 1800);
    EXPECT_EQ(Indexes(join.Gps(), 32), expected);
    EXPECT_EQ(Indexes(join.GSensor(), 8), expected);
    expected = Range(1, 899);
    const std::vector<uint16_t> second = Range(901, 899);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Indexes(join.Iq(), 24), expected);

    // Record bodies are carried unchanged.
    EXPECT_TRUE(std::equal(gps.begin() + 2, gps.begin() + 32, join.Gps().begin() + 900 * 32 + 2));
    // The first copy contributed 899 IQ records, so record 1 of the second copy is joined record
    // 900. Everything after its 2-byte index must match the source.
    EXPECT_TRUE(std::equal(iq.begin() + 24 + 2, iq.begin() + 48, join.Iq().begin() + 899 * 24 + 24 + 2));

    // Headers come from the first recording; the G-sensor byte count is the joined one.
    const GSensorHeader header = join.JoinedGSensorHeader();
    // 1800 records of 8 bytes give 14400, the size of both G-sensor streams together.
    EXPECT_EQ(header.byteCount, 1800u * 8);
    EXPECT_EQ(header.gains, gains);
    EXPECT_EQ(join.IqHeaderBytes(), iqHeader);

    // After Clear, the next AddRecording supplies the headers again. Its gains are reported, which
    // shows that the first recording's headers were dropped.
    join.Clear();
    EXPECT_TRUE(join.Gps().empty() && join.GSensor().empty() && join.Iq().empty());
    join.AddRecording({}, {}, {}, 0, &otherGains, nullptr);
    EXPECT_EQ(join.JoinedGSensorHeader().gains, otherGains);
    EXPECT_EQ(join.IqHeaderBytes(), otherIqHeader);
}

// With a shift of 10: 65530 + 10 = 65540, which wraps to 4; 65535 wraps to 9; 3 gives 13. The 20
// extra bytes form a partial record that is not copied, leaving 3 × 32 = 96 bytes.
TEST(SideDataJoin, IndexesWrapAt16BitsAndPartialRecordsAreDropped) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> gps = Records(32, {65530, 65535, 3});
    gps.resize(gps.size() + 20);
    SideDataJoin::AppendGps(out, gps, 10);
    EXPECT_EQ(Indexes(out, 32), (std::vector<uint16_t>{4, 9, 13}));
    EXPECT_EQ(out.size(), 96u);

    out.clear();
    // 65535 + 70000 = 135535, and 135535 − 2 × 65536 = 4463.
    SideDataJoin::AppendGSensor(out, Records(8, {65535}), 70000);  // shift 70000 = 4464 modulo 65536
    EXPECT_EQ(Indexes(out, 8), (std::vector<uint16_t>{4463}));
}

// AppendIq shifts every record up to and including the first one whose index is 0. Records after
// it keep their indexes, and an input with no zero index is shifted throughout.
TEST(SideDataJoin, IqShiftStopsAfterTheFirstRecordWithIndexZero) {
    struct Case {
        const char* name;
        std::vector<uint16_t> indexes;
        std::vector<uint16_t> expected;  // shift 100
    };
    const Case cases[] = {
        {"no zero index: all shifted", {1, 2, 3}, {101, 102, 103}},
        {"zero first: only it", {0, 1, 2}, {100, 1, 2}},
        {"zero in the middle: up to and including it", {5, 6, 0, 7, 0}, {105, 106, 100, 7, 0}},
        {"zero last", {5, 0}, {105, 100}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pre-existing record with index 42 shows that appending never touches data already in
        // the output.
        std::vector<uint8_t> out = Records(24, {42});  // earlier data stays as it was
        SideDataJoin::AppendIq(out, Records(24, c.indexes), 100);
        std::vector<uint16_t> expected{42};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(Indexes(out, 24), expected);
    }
}

}  // namespace
}  // namespace qrn
