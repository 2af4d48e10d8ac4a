/*
 * Checks the KML export of a recording group: a FakeSource or a card-backed lambda hands
 * KmlForGroup each recording's packed 32-byte GPS records by number, a keepGoing callback may stop
 * it, and the written file is compared line by line with ExpectedDocument and run through xmllint.
 * WriteGroupCoordinates is tested alone first for how each status letter and coordinate form
 * becomes a longitude,latitude,30 line. Later cases cover missing and empty recordings, stopping
 * midway, files that cannot be created or filled, names already taken, and streams read from a
 * simulated card image.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KmlTestHelpers.h"
#include "base/Trace.h"
#include "container/reader/YQCardAVICodec.h"
#include "jobs/JobOutputNames.h"
#include "jobs/KmlExport.h"
#include "jobs/KmlWriter.h"
#include "storage/QDiskFileIO.h"
#include "storage/QDiskSystem.h"

namespace qrn {
namespace {

using test::Append;
using test::Coord;
using test::CrLfLines;
using test::ExpectedDocument;
using test::ReadWholeFile;
using test::RecordBytes;
using test::TempDir;
using test::XmllintComplaints;

using Streams = std::map<uint32_t, std::optional<std::vector<uint8_t>>>;

// A source over fixed streams that notes which recordings were asked for.
struct FakeSource {
    Streams streams;
    std::vector<uint32_t> asked;
    // The returned function captures this, so the FakeSource must outlive every call and stay in
    // place. Each call is appended to asked, found or not, which is how the tests see which
    // recordings the export visited and in what order. A missing key and a std::nullopt entry both
    // read as unopenable, while an empty vector is a recording holding no records.
    KmlGpsSource Source() {
        return [this](uint32_t recording) -> std::optional<std::vector<uint8_t>> {
            asked.push_back(recording);
            const auto found = streams.find(recording);
            return found == streams.end() ? std::nullopt : found->second;
        };
    }
};

bool Always() {
    return true;
}

TEST(KmlForGroup, CoordinateLinesFollowTheStatusLetter) {
    // The expected lines read these as degrees and minutes: latitude 2503 with fraction 3056 over
    // 4 digits is 25 degrees 3.3056 minutes, 25 + 3.3056 / 60 = 25.055093, and longitude 130 with
    // 5 over 1 digit is 1 degree 30.5 minutes, 1.508333.
    const Coord lat{2503, 3056, 4, 'N'}, lon{130, 5, 1, 'E'};
    struct Case {
        const char* what;
        std::array<uint8_t, 32> record;
        std::string line;  // empty: no line
    };
    // Under 'B' value and fraction are already degrees, so 25 and 1234 over 4 digits give 25.1234,
    // and with zero digits the fraction is added whole, 25 + 7 = 32. Latitude 9001 is 90 degrees 1
    // minute and is dropped, while 'B' at exactly 90 and 180 is kept; an empty line means nothing
    // at all may be written.
    const Case cases[] = {
        {"'A' minutes form", RecordBytes('A', lat, lon), "1.508333,25.055093,30"},
        {"'A' south and west", RecordBytes('A', {2503, 3056, 4, 'S'}, {130, 5, 1, 'W'}),
         "-1.508333,-25.055093,30"},
        {"'B' decimal form ignores 'S' and 'W'", RecordBytes('B', {25, 1234, 4, 'S'}, {121, 5, 1, 'W'}),
         "121.500000,25.123400,30"},
        {"'B' without fraction digits", RecordBytes('B', {25, 7, 0, 'N'}, {121, 0, 0, 'E'}),
         "121.000000,32.000000,30"},
        {"'C' is not exported", RecordBytes('C', lat, lon), ""},
        {"'V' has no position", RecordBytes('V', lat, lon), ""},
        {"unknown letter", RecordBytes('X', lat, lon), ""},
        {"'A' with erased fields is off the earth",
         RecordBytes('A', {0xFFFF, 0xFFFF, 0xFF, 0xFF}, {0xFFFF, 0xFFFF, 0xFF, 0xFF}), ""},
        {"'A' latitude beyond 90", RecordBytes('A', {9001, 0, 0, 'N'}, lon), ""},
        {"'B' longitude beyond 180", RecordBytes('B', {25, 0, 0, 'N'}, {181, 0, 0, 'E'}), ""},
        {"'B' at the edges", RecordBytes('B', {90, 0, 0, 'N'}, {180, 0, 0, 'E'}), "180.000000,90.000000,30"},
    };
    for (const Case& c : cases) {
        std::string text;
        KmlWriter writer(&text);
        WriteGroupCoordinates(writer, c.record);
        EXPECT_EQ(text, c.line.empty() ? "" : c.line + "\r\n") << c.what;
    }
}

TEST(KmlForGroup, WritesTheGroupsRecordingsInOrderAndSkipsTheMissingOnes) {
    TempDir dir;
    FakeSource fake;
    std::vector<uint8_t> first, last;
    Append(first, RecordBytes('A', {2503, 3056, 4, 'N'}, {12130, 5, 1, 'E'}));
    Append(first, RecordBytes('V', {}, {}));
    Append(first, RecordBytes('A', {2504, 0, 4, 'N'}, {12131, 0, 4, 'E'}));
    Append(last, RecordBytes('B', {25, 5, 1, 'S'}, {121, 25, 2, 'E'}));
    Append(last, RecordBytes('C', {2503, 0, 4, 'N'}, {12130, 0, 4, 'E'}));
    last.insert(last.end(), 20, 'A');                                        // a cut-off record is no record
    // The group starts at 10 and holds 4 recordings, so 10 to 13 are asked for, 11 included
    // although it has no stream.
    fake.streams = {{10, first}, {12, std::vector<uint8_t>{}}, {13, last}};  // 11: cannot be opened

    TraceCapture traces;
    const std::string base = dir.File("Group & <1>");
    EXPECT_EQ(KmlForGroup(base, "Group & <1>", 10, 4, fake.Source(), Always), KmlResult::kWritten);

    EXPECT_EQ(fake.asked, (std::vector<uint32_t>{10, 11, 12, 13}));
    // Index 1 is recording 11's place within the group, 11 minus the first recording 10.
    EXPECT_TRUE(traces.Contains("CSourceBoxCtx::KMLByGroup - codec==NULL , index = 1 \n"));
    const std::string path = base + ".kml";
    EXPECT_EQ(CrLfLines(ReadWholeFile(path)),
              ExpectedDocument(
                  {{"Group &amp; &lt;1&gt;",
                    {"121.508333,25.055093,30", "121.516667,25.066667,30", "121.250000,25.500000,30"}}}));
    EXPECT_EQ(XmllintComplaints(path), "");
}

TEST(KmlForGroup, OnlyVoidFixesGiveAnEmptyCoordinatesList) {
    TempDir dir;
    FakeSource fake;
    std::vector<uint8_t> stream;
    // Distinct indexes are the only difference between the three 'V' records; a group of such
    // recordings still gets its placemark, with nothing between its coordinates tags.
    for (uint16_t i = 0; i < 3; ++i) Append(stream, RecordBytes('V', {2503, 1, 4, 'N'}, {130, 5, 1, 'E'}, i));
    fake.streams = {{0, stream}, {1, stream}};
    EXPECT_EQ(KmlForGroup(dir.File("void"), "void", 0, 2, fake.Source(), Always), KmlResult::kWritten);
    const std::string text = ReadWholeFile(dir.File("void.kml"));
    EXPECT_NE(text.find("<coordinates>\r\n</coordinates>\r\n"), std::string::npos);
    EXPECT_EQ(CrLfLines(text), ExpectedDocument({{"void", {}}}));
    EXPECT_EQ(XmllintComplaints(dir.File("void.kml")), "");
}

TEST(KmlForGroup, StoppingLeavesAClosedDocumentWithTheRecordingsDone) {
    TempDir dir;
    std::vector<uint8_t> stream;
    Append(stream, RecordBytes('B', {1, 0, 0, 'N'}, {2, 0, 0, 'E'}));
    struct Case {
        int stopAfter;  // keepGoing turns false after this many recordings
        KmlResult result;
        std::vector<uint32_t> asked;
    };
    // With stopAfter 1 the first poll, made once recording 5 is done, returns false, so only 5 is
    // read. With 3 the poll turns false only after 7, the last of the group, so nothing is left
    // out and the export counts as written, though the stop trace appears in both cases.
    const Case cases[] = {
        {1, KmlResult::kStopped, {5}},
        {3, KmlResult::kWritten, {5, 6, 7}},  // stopped after the last one: nothing left out
    };
    for (const Case& c : cases) {
        FakeSource fake;
        fake.streams = {{5, stream}, {6, stream}, {7, stream}};
        int polls = 0;
        TraceCapture traces;
        const std::string base = dir.File("stop" + std::to_string(c.stopAfter));
        EXPECT_EQ(KmlForGroup(base, "stop", 5, 3, fake.Source(), [&] { return ++polls < c.stopAfter; }),
                  c.result);
        EXPECT_EQ(fake.asked, c.asked);
        EXPECT_TRUE(traces.Contains("CSourceBoxCtx::KMLByGroup - !m_running 4\n"));
        const std::vector<std::string> lines(c.asked.size(), "2.000000,1.000000,30");
        // A document with recordings left out is no finished export: it keeps its ".partial".
        const std::string file = base + (c.result == KmlResult::kStopped ? ".kml.partial" : ".kml");
        EXPECT_EQ(std::filesystem::exists(base + ".kml"), c.result == KmlResult::kWritten);
        EXPECT_EQ(CrLfLines(ReadWholeFile(file)), ExpectedDocument({{"stop", lines}}));
        EXPECT_EQ(XmllintComplaints(file), "");
    }
}

TEST(KmlForGroup, FilesThatCannotBeWrittenAreReportedAndNotLeftBehind) {
    TempDir dir;
    FakeSource fake;
    const std::string missingFolder = dir.File("no such folder/trip");
    EXPECT_EQ(KmlForGroup(missingFolder, "trip", 0, 1, fake.Source(), Always), KmlResult::kCannotCreate);
    EXPECT_TRUE(fake.asked.empty()) << "nothing is read for a file that cannot be made";

    // A full disk: the child process may write only a few bytes of any file.
    const std::string full = dir.File("full");
    std::vector<uint8_t> stream;
    for (int i = 0; i < 200; ++i) Append(stream, RecordBytes('B', {1, 0, 0, 'N'}, {2, 0, 0, 'E'}));
    fake.streams = {{0, stream}};
    // The size limit is set in a child process so it cannot reach the test runner's own files; 200
    // 'B' records make far more than 1000 bytes of text.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        // _exit skips the test framework's exit handlers and stdio flushing in the child; only the
        // exit code carries the result back.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
        ::_exit(KmlForGroup(full, "trip", 0, 1, fake.Source(), Always) == KmlResult::kWriteFailed ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setrlimit, 11 not reported as a failed write";
    EXPECT_FALSE(std::filesystem::exists(full + ".kml"));
    EXPECT_FALSE(std::filesystem::exists(full + ".kml.partial"));
}

TEST(KmlForGroup, NeverReplacesAFileAndReportsTheNamesWritten) {
    TempDir dir;
    FakeSource fake;
    std::vector<uint8_t> stream;
    Append(stream, RecordBytes('B', {1, 0, 0, 'N'}, {2, 0, 0, 'E'}));
    fake.streams = {{0, stream}};
    const std::string base = dir.File("trip");
    // Taken: the name itself (a link to a device that must never be written), and the partial
    // file of the second name.
    ASSERT_EQ(::symlink("/dev/full", (base + ".kml").c_str()), 0);
    // A taken partial file blocks its name as well, so the first run must skip to (3) and the
    // second, with (3) then in use, to (4).
    std::ofstream(base + " (2).kml.partial") << "an earlier export";

    JobOutputNames names;
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(KmlForGroup(base, "trip", 0, 1, fake.Source(), Always, &names), KmlResult::kWritten);
    EXPECT_EQ(names.Written(), (std::vector<std::string>{base + " (3).kml", base + " (4).kml"}));
    EXPECT_TRUE(names.LeftPartial().empty());
    EXPECT_EQ(std::filesystem::read_symlink(base + ".kml"), "/dev/full");
    EXPECT_EQ(ReadWholeFile(base + " (2).kml.partial"), "an earlier export");
    for (const std::string& written : names.Written())
        EXPECT_EQ(CrLfLines(ReadWholeFile(written)), ExpectedDocument({{"trip", {"2.000000,1.000000,30"}}}));
}

// The GPS streams of a simulated card's recordings, as the job reads them through the card.
TEST(KmlForGroup, CardRecordingsGiveTheirGpsStreamsFixes) {
    TempDir dir;
    recsim::CardImageSpec spec;
    spec.recordings = 3;  // 'A', 'B' and 'C' recordings, with some 'V' seconds
    spec.recording.seconds = 6;
    const std::string card = test::MakeCard(dir, "card.img", spec);
    ASSERT_FALSE(card.empty());
    QDiskSystem disk;
    ASSERT_EQ(disk.Init(card), 0);
    const std::vector<DirFileEntry> entries = disk.GetFileEntries();
    ASSERT_GE(entries.size(), 3u);

    std::vector<std::vector<uint8_t>> streams;
    // Recording numbers index the card's file entries; a number past them or an entry that cannot
    // be opened counts as missing. Each stream read is kept so the expected lines are built from
    // the very bytes the export saw.
    const KmlGpsSource source = [&](uint32_t recording) -> std::optional<std::vector<uint8_t>> {
        if (recording >= entries.size()) return std::nullopt;
        QDiskFileIO region(&disk);
        if (region.Open(entries[recording].CatalogueName(), "r") == nullptr) return std::nullopt;
        streams.push_back(YQCardAVICodec::ReadGpsArea(region));
        return streams.back();
    };
    ASSERT_EQ(KmlForGroup(dir.File("card"), "card", 0, 3, source, Always), KmlResult::kWritten);
    disk.CloseAll();
    ASSERT_EQ(streams.size(), 3u);

    std::vector<std::string> expected;
    std::size_t fixes[256] = {};
    for (const std::vector<uint8_t>& stream : streams) {
        ASSERT_FALSE(stream.empty());
        const std::vector<GpsValEntry> decoded = DecodeGpsStream(stream);
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            // The status letter comes from each 32-byte record's raw bytes and the coordinates
            // from DecodeGpsStream; only 'A' and 'B' records get a line, in the writer's %f form,
            // and the counts below make sure the card covers every status.
            const uint8_t status = stream[i * 32 + gps_record::kStatus];
            ++fixes[status];
            if (status != 'A' && status != 'B') continue;
            char line[96];
            std::snprintf(line, sizeof(line), "%f,%f,30", decoded[i].longitude, decoded[i].latitude);
            expected.push_back(line);
        }
    }
    EXPECT_GT(fixes['A'], 0u);
    EXPECT_GT(fixes['B'], 0u);
    EXPECT_GT(fixes['C'], 0u);
    EXPECT_GT(fixes['V'], 0u);
    EXPECT_EQ(CrLfLines(ReadWholeFile(dir.File("card.kml"))), ExpectedDocument({{"card", expected}}));
    EXPECT_EQ(XmllintComplaints(dir.File("card.kml")), "");
}

}  // namespace
}  // namespace qrn
