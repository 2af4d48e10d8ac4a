// GPS records: the four status forms, the stream decoder, the multi-recording route loader and the
// record writer the simulator uses.
#include <gtest/gtest.h>

#include <vector>

#include "container/sidedata/GpsRecord.h"

namespace qrn {
namespace {

// A record laid out byte by byte at the record's documented offsets, independent of GpsRecord.
struct Raw {
    uint16_t index = 0;
    char status = 'A';
    uint16_t latV = 0, latF = 0;
    uint8_t latD = 0, latH = 'N';
    uint16_t lonV = 0, lonF = 0;
    uint8_t lonD = 0, lonH = 'E';
    uint16_t speedV = 0;
    uint8_t speedF = 0, speedD = 0;
    uint16_t direction = 0;
};

// Unused bytes are 0xEE, so a decoder that read them would fail.
std::vector<uint8_t> Bytes(const Raw& r) {
    std::vector<uint8_t> b(32, 0xEE);  // unused bytes must not matter
    auto put16 = [&](int at, uint16_t v) {
        b[at] = v & 0xFF;
        b[at + 1] = v >> 8;
    };
    put16(0, r.index);
    b[2] = static_cast<uint8_t>(r.status);
    put16(3, r.latV);
    put16(5, r.latF);
    b[7] = r.latD;
    b[8] = r.latH;
    put16(9, r.lonV);
    put16(11, r.lonF);
    b[13] = r.lonD;
    b[14] = r.lonH;
    put16(15, r.speedV);
    b[17] = r.speedF;
    b[18] = r.speedD;
    put16(19, r.direction);
    return b;
}

std::vector<uint8_t> Stream(std::initializer_list<Raw> records) {
    std::vector<uint8_t> out;
    for (const Raw& r : records) {
        const std::vector<uint8_t> b = Bytes(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// In the minutes forms, 2503 with fraction 3056 over 10^4 is 25° 3.3056′ = 25.0550933°. A speed of
// 10.5 knots × 1.852 gives 19.446 km/h.
TEST(GpsRecordDecode, EachStatusFormDecodesAsDocumented) {
    struct Case {
        const char* name;
        Raw raw;
        double latitude, longitude, speed;
    };
    const Case cases[] = {
        {"A minutes form, knots",
         {5, 'A', 2503, 3056, 4, 'N', 130, 5, 1, 'W', 10, 5, 1, 270},
         25.0550933,
         -1.5083333,
         19.446},
        {"A hemisphere bytes 0 count as south and west",
         {5, 'A', 2503, 3056, 4, 0, 130, 5, 1, 0, 0, 0, 0, 0},
         -25.0550933,
         -1.5083333,
         0},
        {"B decimal form ignores hemispheres, km/h",
         {5, 'B', 25, 12345, 5, 'S', 121, 5000, 4, 'W', 10, 5, 1, 90},
         25.12345,
         121.5,
         10.5},
        {"C minutes form with sign, km/h",
         {5, 'C', 2503, 3056, 4, 'S', 12130, 0, 0, 'E', 10, 5, 1, 1},
         -25.0550933,
         121.5,
         10.5},
        {"digit count 0 divides by 1",
         {5, 'A', 2503, 30, 0, 'N', 12100, 30, 0, 'E', 10, 5, 0, 0},
         25.55,
         121.5,
         27.78},
        {"speed digits 2", {5, 'B', 0, 0, 0, 'N', 0, 0, 0, 'E', 100, 25, 2, 0}, 0, 0, 100.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<GpsValEntry> entries = DecodeGpsStream(Bytes(c.raw));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].index, 5u);
        EXPECT_EQ(entries[0].valid, 1);
        EXPECT_NEAR(entries[0].latitude, c.latitude, 1e-7);
        EXPECT_NEAR(entries[0].longitude, c.longitude, 1e-7);
        EXPECT_NEAR(entries[0].speed, c.speed, 1e-9);
        EXPECT_EQ(entries[0].direction, c.raw.direction);
    }
}

TEST(GpsRecordDecode, NoFixKeepsValuesAndUnknownLettersRepeatThePreviousEntry) {
    std::vector<uint8_t> stream = Stream({
        {1, 'V', 9999, 0, 0, 'N', 9999, 0, 0, 'E', 99, 0, 0, 99},  // before any fix: zeros
        {2, 'A', 2503, 3056, 4, 'N', 12130, 0, 0, 'E', 10, 0, 0, 45},
        {3, 'V', 1, 1, 1, 'S', 1, 1, 1, 'W', 1, 1, 1, 1},
        {4, 'X', 1, 1, 1, 'S', 1, 1, 1, 'W', 1, 1, 1, 1},
        {5, 'C', 2503, 3056, 4, 'N', 12130, 0, 0, 'W', 10, 0, 0, 46},
    });
    // A trailing 31 bytes is one short of a record.
    stream.resize(stream.size() + 31, 0);  // a trailing partial record is ignored
    const std::vector<GpsValEntry> e = DecodeGpsStream(stream);
    ASSERT_EQ(e.size(), 5u);

    EXPECT_EQ(e[0].index, 1u);
    EXPECT_EQ(e[0].valid, 0);
    EXPECT_EQ(e[0].latitude, 0);
    EXPECT_EQ(e[0].speed, 0);

    EXPECT_EQ(e[2].index, 3u);
    EXPECT_EQ(e[2].valid, 0);
    EXPECT_EQ(e[2].latitude, e[1].latitude);
    EXPECT_EQ(e[2].longitude, e[1].longitude);
    EXPECT_EQ(e[2].speed, e[1].speed);
    // 'V' after a fix keeps the last fix's direction, 45, and ignores its own field.
    EXPECT_EQ(e[2].direction, 45);

    EXPECT_EQ(e[3].Pack(), e[2].Pack()) << "unknown letter repeats the previous entry, index included";

    EXPECT_EQ(e[4].valid, 1);
    // For 'C', the 'W' byte makes the longitude negative.
    EXPECT_NEAR(e[4].longitude, -121.5, 1e-9);
    EXPECT_EQ(e[4].speed, 10);
}

// Erased records are all 0xFF; a damaged one may carry a fix letter with such fields.
TEST(GpsRecordDecode, PositionsOffTheEarthAreNoFix) {
    struct Case {
        const char* what;
        Raw raw;
    };
    const Case cases[] = {
        {"'A' with 0xFF fields",
         {7, 'A', 0xFFFF, 0xFFFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFF, 0xFF, 1, 0, 0, 1}},
        {"'C' latitude 91 degrees", {7, 'C', 9100, 0, 0, 'N', 100, 0, 0, 'E', 1, 0, 0, 1}},
        {"'A' longitude -180.5", {7, 'A', 100, 0, 0, 'N', 18030, 0, 0, 'W', 1, 0, 0, 1}},
        {"'B' latitude 90.1", {7, 'B', 90, 1, 1, 'N', 10, 0, 0, 'E', 1, 0, 0, 1}},
        {"'B' longitude 180.01", {7, 'B', 10, 0, 0, 'N', 180, 1, 2, 'E', 1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // The first record sets a fix of 45 + 5/10 = 45.5 and 9, which the off-earth record must
        // leave in place.
        std::vector<uint8_t> stream = Stream({{1, 'B', 45, 5, 1, 'N', 9, 0, 0, 'E', 20, 0, 0, 90}, c.raw});
        const std::vector<GpsValEntry> e = DecodeGpsStream(stream);
        ASSERT_EQ(e.size(), 2u) << c.what;
        EXPECT_EQ(e[1].index, 7u) << c.what;
        EXPECT_EQ(e[1].valid, 0) << c.what;
        EXPECT_EQ(e[1].latitude, 45.5) << c.what << ": the last fix's values stay";
        EXPECT_EQ(e[1].longitude, 9) << c.what;
        EXPECT_EQ(e[1].speed, 20) << c.what;
        // The position check rejects the record on its own, without the stream.
        EXPECT_FALSE(GpsRecordPosition(GpsRecord::Parse(&stream[32]))) << c.what;
    }
    std::vector<uint8_t> erased(32, 0xFF);
    EXPECT_EQ(DecodeGpsStream(erased)[0].valid, 0);

    // The edges themselves are on the earth.
    const std::vector<uint8_t> edges = Stream({{1, 'B', 90, 0, 0, 'N', 180, 0, 0, 'E', 0, 0, 0, 0},
                                               {2, 'A', 9000, 0, 0, 'S', 18000, 0, 0, 'W', 0, 0, 0, 0}});
    const std::vector<GpsValEntry> e = DecodeGpsStream(edges);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].valid, 1);
    EXPECT_EQ(e[1].valid, 1);
    EXPECT_EQ(e[1].latitude, -90);
    EXPECT_EQ(e[1].longitude, -180);
}

TEST(GpsRecordDecode, StreamsShorterThanARecordYieldNothing) {
    EXPECT_TRUE(DecodeGpsStream({}).empty());
    EXPECT_TRUE(DecodeGpsStream(std::vector<uint8_t>(31, 'A')).empty());
    // An unknown letter with no entry before it repeats the starting entry.
    const std::vector<GpsValEntry> unknown = DecodeGpsStream(Bytes({7, 'Z'}));
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].Pack(), GpsValEntry{}.Pack()) << "the decoder starts from an all-zero entry";
}

TEST(GpsTrack, JoinsRecordingsWithContinuousFramesAndDecodesEveryFixForm) {
    const std::vector<uint8_t> first = Stream({{0, 'A', 2503, 0, 0, 'N', 12130, 0, 0, 'E', 0, 0, 0, 0},
                                               {899, 'B', 25, 5, 1, 'N', 121, 5, 1, 'E', 0, 0, 0, 0}});
    const std::vector<uint8_t> second =
        Stream({{0, 'V'}, {30, 'C', 2504, 0, 0, 'N', 12131, 0, 0, 'E', 20, 0, 0, 0}});
    // Each stream carries its recording's frame count, which is added to the indexes of the
    // recordings after it, so index 30 in the second becomes 930.
    const GpsTrackStream streams[] = {{first, 900}, {second, 900}};
    const std::vector<GpsTrackPoint> track = DecodeGpsTrack(streams);
    ASSERT_EQ(track.size(), 4u);

    EXPECT_EQ(track[1].recording, 0u);
    EXPECT_EQ(track[1].value.index, 899u);
    EXPECT_NEAR(track[1].value.latitude, 25.5, 1e-9);

    EXPECT_EQ(track[2].recording, 1u);
    EXPECT_EQ(track[2].point, 0u);
    EXPECT_EQ(track[2].value.index, 900u);
    EXPECT_EQ(track[2].value.valid, 0);
    EXPECT_EQ(track[2].value.latitude, 0) << "each recording decodes from an all-zero entry";

    EXPECT_EQ(track[3].value.index, 930u);
    EXPECT_EQ(track[3].value.valid, 1) << "a 'C' fix stays on the route";
    // 'C' 2504 is 25° 4′.
    EXPECT_NEAR(track[3].value.latitude, 25.0 + 4.0 / 60, 1e-9);
    EXPECT_EQ(track[3].value.speed, 20);
}

TEST(GpsRecordWriter, WrittenRecordsDecodeToTheFix) {
    const GpsFix fixes[] = {
        {'A', 12, 25.0550933, -121.5083333, 50.0, 270, {12, 3, 7, 9, 5, 0}},
        {'A', 13, -33.8688, 151.2093, 0.0, 0, {}},
        {'A', 14, 25.99999999, 0.00001, 300.0, 359, {}},  // minutes round up into the next degree
        {'B', 15, 25.123456, 121.0001, 88.88, 10, {}},
        {'C', 16, -0.5, -179.99, 123.45, 180, {}},
    };
    for (const GpsFix& fix : fixes) {
        SCOPED_TRACE(testing::Message() << char(fix.status) << " " << fix.index);
        const auto bytes = WriteGpsRecord(fix);
        EXPECT_EQ(bytes[0] | (bytes[1] << 8), fix.index);
        EXPECT_EQ(bytes[2], fix.status);
        EXPECT_TRUE(std::equal(fix.time.begin(), fix.time.end(), bytes.begin() + 23));
        const std::vector<GpsValEntry> e = DecodeGpsStream(bytes);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].valid, 1);
        // 4 fraction digits: of minutes in the minutes forms, of degrees in the decimal form
        const double tolerance = fix.status == 'B' ? 0.51e-4 : 0.51e-4 / 60;
        EXPECT_NEAR(e[0].latitude, fix.latitude, tolerance);
        EXPECT_NEAR(e[0].longitude, fix.longitude, tolerance);
        EXPECT_NEAR(e[0].speed, fix.speedKmh, 0.01);
        EXPECT_EQ(e[0].direction, fix.direction);
    }

    // Decimal form keeps only magnitudes: the recorder's 'B' cannot say south or west.
    const std::vector<GpsValEntry> b = DecodeGpsStream(WriteGpsRecord({'B', 1, -10.25, -20.5, 0, 0, {}}));
    EXPECT_NEAR(b[0].latitude, 10.25, 1e-9);
    EXPECT_NEAR(b[0].longitude, 20.5, 1e-9);

    const auto none = WriteGpsRecord({'V', 3, 25.0, 121.0, 30.0, 0, {}});
    const GpsRecord v = GpsRecord::Parse(none.data());
    EXPECT_EQ(v.status, 'V');
    EXPECT_EQ(v.latitude, 0) << "'V' stores no position";
}

// Distinct bytes, i × 7 + 1, make any field that Pack misplaces show up in the comparison.
TEST(GpsRecordWriter, PackKeepsEveryByteParseReads) {
    std::vector<uint8_t> bytes(32);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    const auto packed = GpsRecord::Parse(bytes.data()).Pack();
    EXPECT_TRUE(std::equal(packed.begin(), packed.end(), bytes.begin()));
}

}  // namespace
}  // namespace qrn
