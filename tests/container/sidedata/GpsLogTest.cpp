// The recorder's GPS log file: header, declared byte count, records from 0x20000, segments.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "TestSupport.h"
#include "base/LittleEndian.h"
#include "container/sidedata/GpsLog.h"
#include "storage/DiskFileIO.h"

namespace qrn {
namespace {

// A log file image: the given tag, the byte count at offset 6, and one record per index from
// 0x20000 (status 'A', minute value = position, so records can be told apart).
std::vector<uint8_t> LogImage(const char* tag, uint32_t byteCount, const std::vector<uint16_t>& indexes) {
    // Room for the header area up to 0x20000, then 32 bytes per record.
    std::vector<uint8_t> image(0x20000 + 32 * indexes.size(), 0);
    std::memcpy(image.data(), tag, 4);
    PutLE32(&image[6], byteCount);
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        uint8_t* record = &image[0x20000 + 32 * i];
        PutLE16(record, indexes[i]);
        record[2] = 'A';
        // Stores the record's position, which the test reads back as latitude.
        PutLE16(record + 3, static_cast<uint16_t>(i));
        record[23] = 12;  // 2012-03-07 09:05:00
        record[24] = 3;
        record[25] = 7;
        record[26] = 9;
        record[27] = 5;
    }
    return image;
}

// Every call writes to the same path, so each case replaces the last file.
std::string WriteFile(const test::TempDir& dir, const std::vector<uint8_t>& image) {
    const std::string path = dir.File("GPSLOG.DAT");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    return path;
}

TEST(GpsLog, ReadsTheDeclaredRecordsFromFileAndMemoryAlike) {
    struct Case {
        const char* name;
        uint32_t byteCount;
        std::size_t present;
        std::size_t expected;
    };
    // Declared records are byteCount / 32, limited to the records present: 100 / 32 = 3, 95 / 32 =
    // 2, and 320 / 32 = 10 but none are present.
    const Case cases[] = {
        {"byte count 100 holds 3 records", 100, 5, 3},
        {"remainder ignored", 64 + 31, 5, 2},
        {"count beyond the file is limited to it", 0xFFFFFFFF, 4, 4},
        {"no records", 0, 5, 0},
        {"file ends at the record area", 320, 0, 0},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = LogImage("GPSL", c.byteCount, std::vector<uint16_t>(c.present, 1));
        GpsLog fromMemory;
        ASSERT_TRUE(fromMemory.Parse(image));
        // DeclaredCount reports the byte count's figure even where fewer records exist.
        EXPECT_EQ(fromMemory.DeclaredCount(), c.byteCount / 32);
        EXPECT_EQ(fromMemory.Records().size(), c.expected);

        // The same image loaded from disk must give the same records as when parsed from memory.
        DiskFileIO file;
        ASSERT_NE(file.Open(WriteFile(dir, image), "rb"), nullptr);
        GpsLog fromFile;
        ASSERT_TRUE(fromFile.Load(file));
        ASSERT_EQ(fromFile.Records().size(), c.expected);
        for (std::size_t i = 0; i < c.expected; ++i) {
            EXPECT_EQ(fromFile.Records()[i].latitude, i);
            EXPECT_EQ(fromFile.Records()[i].Pack(), fromMemory.Records()[i].Pack());
        }
    }
}

TEST(GpsLog, RecognisesOnlyTheLogSignature) {
    test::TempDir dir;
    GpsLog log;
    // A wrong tag fails and leaves no records.
    EXPECT_FALSE(log.Parse(LogImage("GPSX", 64, {1, 1})));
    EXPECT_TRUE(log.Records().empty());
    EXPECT_FALSE(log.Parse(std::vector<uint8_t>{'G', 'P', 'S'}));
    // The count field at offset 6 needs ten bytes, and nine are given.
    EXPECT_EQ(GpsLog::DeclaredRecordCount(std::vector<uint8_t>{'G', 'P', 'S', 'L', 0, 0, 100, 0, 0}), 0u)
        << "a header too short for the byte count declares nothing";

    DiskFileIO file;
    ASSERT_NE(file.Open(WriteFile(dir, LogImage("RIFF", 64, {1, 1})), "rb"), nullptr);
    EXPECT_FALSE(log.Load(file));

    std::ofstream(dir.File("short"), std::ios::binary).write("GPSL", 4);
    DiskFileIO shortFile;
    ASSERT_NE(shortFile.Open(dir.File("short"), "rb"), nullptr);
    // A file holding only the tag fails to load.
    EXPECT_FALSE(log.Load(shortFile));
}

TEST(GpsLog, SegmentsFollowIndexChanges) {
    // Indexes 7, 7, 8, 8, 8, 7 form three segments; the final 7 starts a new segment and is not
    // merged with the first.
    const std::vector<uint8_t> image = LogImage("GPSL", 6 * 32, {7, 7, 8, 8, 8, 7});
    GpsLog log;
    ASSERT_TRUE(log.Parse(image));
    const std::vector<GpsLogSegment> segments = log.Segments();
    ASSERT_EQ(segments.size(), 3u);
    const GpsLogSegment expected[] = {{7, 0, 2}, {8, 2, 3}, {7, 5, 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(segments[i].index, expected[i].index);
        EXPECT_EQ(segments[i].first, expected[i].first);
        EXPECT_EQ(segments[i].count, expected[i].count);
    }
    // The sixth time byte stays zero, because LogImage writes only five.
    const std::array<uint8_t, 6> time{12, 3, 7, 9, 5, 0};
    EXPECT_EQ(log.Records()[segments[1].first].time, time);
    // An empty record list yields no segments.
    EXPECT_TRUE(GpsLog::SplitSegments({}).empty());
}

}  // namespace
}  // namespace qrn
