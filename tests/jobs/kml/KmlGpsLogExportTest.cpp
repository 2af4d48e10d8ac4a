/*
 * Tests the KML export of the card's GPS log. The fixture builds a two-recording card image whose
 * last kept file entry holds the log, and WriteLog rewrites that log's header and records in
 * place. Each test then calls KmlForGpsLog and compares the written Gps_Log.kml, line by line,
 * with ExpectedDocument, usually also checking it with xmllint. The cases cover how runs of the
 * index field split placemarks, erased records, a byte count past the data, a file entry shorter
 * than the count, a card without a log, and a card written by the simulator's command line.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KmlTestHelpers.h"
#include "base/LittleEndian.h"
#include "base/Trace.h"
#include "container/sidedata/GpsLog.h"
#include "jobs/KmlExport.h"
#include "platform/DriveList.h"
#include "storage/QDiskFileIO.h"
#include "storage/QDiskSystem.h"

namespace qrn {
namespace {

using test::Append;
using test::CrLfLines;
using test::ExpectedDocument;
using test::ExpectedPlacemark;
using test::ReadWholeFile;
using test::RecordBytes;
using test::TempDir;
using test::XmllintComplaints;

// Opened for both input and output, so the existing image is not truncated; the file must already
// exist. A failed ASSERT here returns only from this helper, so callers go on after a failed
// write.
void WriteAt(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

// Overwrites the card's GPS log with a header declaring `byteCount` and a sector of records.
void WriteLog(const std::string& card, int64_t logStart, uint32_t byteCount, std::vector<uint8_t> records) {
    // The header sector is zeroed first, so only the four-byte tag and the byte count are set in
    // it.
    std::vector<uint8_t> head(512, 0);
    std::copy_n("GPSL", 4, head.begin());
    PutLE32(head.data() + GpsLog::kByteCountOffset, byteCount);
    WriteAt(card, logStart, head);
    // The records are padded with zeros to one 512-byte sector (16 records of 32 bytes), which
    // also clears anything a previous case left after them; a longer vector would be cut to 512
    // bytes.
    records.resize(512, 0);
    WriteAt(card, logStart + static_cast<int64_t>(GpsLog::kFirstRecordOffset), records);
}

class KmlForGpsLogTest : public ::testing::Test {
protected:
    // A card with a GPS log in its last kept entry; returns the log's first byte on the card.
    int64_t MakeCardWithLog(bool gpsLog = true) {
        recsim::CardImageSpec spec;
        spec.recordings = 2;
        spec.gpsLog = gpsLog;
        m_card = test::MakeCard(m_dir, "card.img", spec);
        if (m_card.empty()) return -1;
        if (m_disk.Init(m_card) != 0) return -1;
        // The log's first byte on the card is the extent start of the last file entry, reckoned
        // from the table address; -1 from either failure above fails the tests' ASSERT_GT.
        return m_disk.GetFileEntries().back().ExtentStart(m_disk.TableAddress());
    }
    std::string Folder() const { return m_dir.Path() + "/"; }
    std::string Output() const { return m_dir.File("Gps_Log.kml"); }

    TempDir m_dir;
    std::string m_card;
    QDiskSystem m_disk;
};

// Seven records in three runs of indexes 7, 8, 9; the second and third runs begin with a
// record that has no exported position.
std::vector<uint8_t> ThreeDrives() {
    std::vector<uint8_t> records;
    // Run 7 has one 'A' fix and then a 'V' record, so kFirstDrive has one coordinate and is named
    // after this record's time, 09:05:00 (year 12 printed as 2012).
    Append(records, RecordBytes('A', {2503, 3056, 4, 'N'}, {130, 5, 1, 'E'}, 7, {12, 3, 7, 9, 5, 0}));
    Append(records, RecordBytes('V', {}, {}, 7, {12, 3, 7, 9, 5, 1}));
    // Run 8 begins with this 'V' record, which names kSecondDrive 10:00:01. Of its 'A' and 'B'
    // records only the 'A' gives a line, with S and W turning into negative latitude and
    // longitude.
    Append(records, RecordBytes('V', {}, {}, 8, {12, 3, 7, 10, 0, 1}));
    Append(records, RecordBytes('A', {3330, 0, 4, 'S'}, {15145, 0, 4, 'W'}, 8, {12, 3, 7, 10, 0, 2}));
    Append(records, RecordBytes('B', {33, 5, 1, 'N'}, {151, 75, 2, 'E'}, 8, {12, 3, 7, 10, 0, 3}));
    // Run 9 is named after this 'C' record (2026-12-31 23:59:59) but gets its only coordinate from
    // the 'A' record that follows.
    Append(records, RecordBytes('C', {2503, 0, 4, 'N'}, {130, 0, 4, 'E'}, 9, {26, 12, 31, 23, 59, 59}));
    Append(records, RecordBytes('A', {0, 0, 4, 'N'}, {0, 6, 1, 'E'}, 9, {99, 1, 1, 0, 0, 0}));
    return records;
}

const ExpectedPlacemark kFirstDrive{"2012-03-07 09:05:00", {"1.508333,25.055093,30"}};
const ExpectedPlacemark kSecondDrive{"2012-03-07 10:00:01", {"-151.750000,-33.500000,30"}};
const ExpectedPlacemark kThirdDrive{"2026-12-31 23:59:59", {"0.010000,0.000000,30"}};

TEST_F(KmlForGpsLogTest, OnePlacemarkPerRunOfIndexesNamedAfterItsFirstRecord) {
    const int64_t logStart = MakeCardWithLog();
    ASSERT_GT(logStart, 0);
    struct Case {
        const char* what;
        uint32_t byteCount;
        std::vector<ExpectedPlacemark> placemarks;
    };
    const Case cases[] = {
        {"index changes twice", 7 * 32, {kFirstDrive, kSecondDrive, kThirdDrive}},
        {"no records: the first record names the only placemark", 0, {{"2012-03-07 09:05:00", {}}}},
        {"the count ends the log, a remainder is ignored",
         3 * 32 + 31,
         {kFirstDrive, {"2012-03-07 10:00:01", {}}}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(Output());  // never replaced: each case writes it afresh
        WriteLog(m_card, logStart, c.byteCount, ThreeDrives());
        EXPECT_EQ(KmlForGpsLog(m_disk, Folder()), KmlResult::kWritten) << c.what;
        EXPECT_EQ(CrLfLines(ReadWholeFile(Output())), ExpectedDocument(c.placemarks)) << c.what;
        EXPECT_EQ(XmllintComplaints(Output()), "") << c.what;
    }
    EXPECT_EQ(m_disk.OpenFileCount(), 0u) << "the log and every file looked at are closed";
}

TEST_F(KmlForGpsLogTest, ErasedRecordsGiveNoCoordinates) {
    const int64_t logStart = MakeCardWithLog();
    ASSERT_GT(logStart, 0);
    // Erased records, one of them with a fix letter among its 0xFF bytes, then a real fix of the
    // same run.
    std::vector<uint8_t> records(2 * 32, 0xFF);
    // The erased records and the real fix all carry index 0xFFFF, so they form one run. Its name
    // prints each 0xFF date field as 255, the year as 2000+255, and only the real fix gives a
    // coordinate.
    records[32 + 2] = 'A';
    Append(records, RecordBytes('A', {2503, 3056, 4, 'N'}, {130, 5, 1, 'E'}, 0xFFFF,
                                {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    WriteLog(m_card, logStart, 3 * 32, records);
    EXPECT_EQ(KmlForGpsLog(m_disk, Folder()), KmlResult::kWritten);
    EXPECT_EQ(CrLfLines(ReadWholeFile(Output())),
              ExpectedDocument({{"20255-255-255 255:255:255", {"1.508333,25.055093,30"}}}));
}

TEST_F(KmlForGpsLogTest, ACountBeyondTheDataStopsAtTheDatasEnd) {
    const int64_t logStart = MakeCardWithLog();
    ASSERT_GT(logStart, 0);
    // 0xFFFFFFE0 / 32 = 134217727 records declared, the number the trace below is matched against.
    WriteLog(m_card, logStart, 0xFFFFFFE0u, ThreeDrives());
    // The card image ends one sector into the records: 16 readable records, the last 9 zero.
    ASSERT_EQ(::truncate(m_card.c_str(), logStart + static_cast<int64_t>(GpsLog::kFirstRecordOffset) + 512),
              0);

    TraceCapture traces;
    EXPECT_EQ(KmlForGpsLog(m_disk, Folder()), KmlResult::kWritten);
    EXPECT_EQ(CrLfLines(ReadWholeFile(Output())),
              ExpectedDocument({kFirstDrive, kSecondDrive, kThirdDrive, {"2000-00-00 00:00:00", {}}}));
    EXPECT_EQ(XmllintComplaints(Output()), "");
    bool declaredTrace = false, stopTrace = false;
    for (const std::string& text : traces.Texts()) {
        declaredTrace |=
            text.starts_with("CSourceBoxCtx::KMLByGpsLog - 134217727 records declared, the log holds ");
        stopTrace |= text.starts_with("CSourceBoxCtx::KMLByGpsLog - log unreadable after 16 of ");
    }
    EXPECT_TRUE(declaredTrace);
    EXPECT_TRUE(stopTrace);
}

TEST_F(KmlForGpsLogTest, TheLogFilesSizeBoundsTheRecordsWhateverTheCount) {
    const int64_t logStart = MakeCardWithLog();
    ASSERT_GT(logStart, 0);
    WriteLog(m_card, logStart, 7 * 32, ThreeDrives());
    // Shrink the log's table entry to five records; the two after it are on the card, but
    // outside the file.
    const int64_t table = m_disk.TableAddress();
    // The files are closed before the table is edited behind the disk object, and Init is run
    // again afterwards so that the shrunken size is read.
    m_disk.CloseAll();
    std::vector<uint8_t> tableBytes(kFileTableEntries * kDirEntryBytes);
    {
        std::ifstream in(m_card, std::ios::binary);
        in.seekg(table);
        in.read(reinterpret_cast<char*>(tableBytes.data()), static_cast<std::streamsize>(tableBytes.size()));
        ASSERT_TRUE(in.good());
    }
    const std::string name = recsim::kGpsLogName;
    const auto found = std::search(tableBytes.begin(), tableBytes.end(), name.begin(), name.end());
    ASSERT_NE(found, tableBytes.end());
    std::vector<uint8_t> size(4);
    PutLE32(size.data(), static_cast<uint32_t>(GpsLog::kFirstRecordOffset + 5 * 32));
    // The size field is written kSizeOffset bytes past the first byte of the log's name in the
    // table. It is set to kFirstRecordOffset plus 5*32, so the file ends after the 'B' record of
    // run 8.
    WriteAt(m_card, table + (found - tableBytes.begin()) + DirFileEntry::kSizeOffset, size);
    ASSERT_EQ(m_disk.Init(m_card), 0);

    TraceCapture traces;
    EXPECT_EQ(KmlForGpsLog(m_disk, Folder()), KmlResult::kWritten);
    EXPECT_EQ(CrLfLines(ReadWholeFile(Output())), ExpectedDocument({kFirstDrive, kSecondDrive}));
    EXPECT_TRUE(traces.Contains("CSourceBoxCtx::KMLByGpsLog - 7 records declared, the log holds 5 \n"));
}

TEST_F(KmlForGpsLogTest, ACardWithoutALogGetsNoFile) {
    // A card built without a log still has a last file entry, so this returns a positive address;
    // only the export reports kNoGpsLog.
    ASSERT_GT(MakeCardWithLog(false), 0);
    TraceCapture traces;
    EXPECT_EQ(KmlForGpsLog(m_disk, Folder()), KmlResult::kNoGpsLog);
    EXPECT_FALSE(std::filesystem::exists(Output()));
    EXPECT_TRUE(traces.Contains("CSourceBoxCtx::KMLByGpsLog - no GPS log on the card \n"));
    EXPECT_EQ(m_disk.OpenFileCount(), 0u);
}

// The simulator's command line writes a card whose log holds every fix of its recordings.
TEST(KmlForGpsLog, RecorderCardFromTheSimulatorEndToEnd) {
    TempDir dir;
    const std::string card = dir.File("sim.img");
    const test::CommandResult made =
        test::RunCommand("'" + test::RecsimBinary() + "' card '" + card + "' --recordings 5 --gps-log");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_GE(platform::DriveList::Instance().AddImage(card), 0);
    QDiskSystem disk;
    ASSERT_EQ(disk.Init(card), 0);

    // What the log holds, read on its own.
    GpsLog log;
    {
        QDiskFileIO file(&disk);
        // The log is read on its own here, so the expected document comes from GpsLog's parsing
        // rather than from the exporter.
        ASSERT_NE(file.Open("PGPS_LOG", "r"), nullptr);
        ASSERT_TRUE(log.Load(file));
    }
    std::vector<ExpectedPlacemark> expected;
    std::size_t aFixes = 0;
    for (const GpsLogSegment& segment : log.Segments()) {
        // Each segment gives one placemark, named after its first record. Within it, only records
        // with status 'A' add a longitude,latitude,30 line, printed with %f as the exporter's
        // lines are.
        expected.push_back({GpsLogPlacemarkName(log.Records()[segment.first]), {}});
        for (std::size_t i = segment.first; i < segment.first + segment.count; ++i) {
            const GpsRecord& record = log.Records()[i];
            if (record.status != 'A') continue;
            ++aFixes;
            const GpsValEntry fix = DecodeGpsRecord(record, {});
            char line[96];
            std::snprintf(line, sizeof(line), "%f,%f,30", fix.longitude, fix.latitude);
            expected.back().coordinates.push_back(line);
        }
    }
    ASSERT_EQ(expected.size(), 2u) << "two drives";
    EXPECT_GT(aFixes, 0u);

    const std::string folder = dir.Path() + "/";
    EXPECT_EQ(KmlForGpsLog(disk, folder), KmlResult::kWritten);
    EXPECT_EQ(CrLfLines(ReadWholeFile(folder + "Gps_Log.kml")), ExpectedDocument(expected));
    EXPECT_EQ(XmllintComplaints(folder + "Gps_Log.kml"), "");
    // The first placemark's name is expected to begin with the year 2026, taken from the first
    // record's date on the simulated card.
    EXPECT_EQ(expected[0].name.substr(0, 4), "2026");
}

}  // namespace
}  // namespace qrn
