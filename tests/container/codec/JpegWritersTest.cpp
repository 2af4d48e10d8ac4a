/*
 * Checks the JPEG writers against one shared test picture: SaveJPEG turns a recorder frame into a
 * standalone JPEG, SaveJPEG2 writes its input unchanged, and SaveJpegWithGps puts Exif GPS data in
 * front of the picture data. The suite builds one full yuvj422p JPEG once and keeps it both on
 * disk and as a recorder frame. Each test writes its output into its own temporary folder. Results
 * are checked byte by byte at fixed offsets, then by running ffprobe, ffmpeg decoding and
 * exiftool, so the tests that call those tools depend on them being runnable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "base/LittleEndian.h"
#include "container/codec/FFCodec.h"
#include "container/codec/JpegWriters.h"

namespace qrn {
namespace {

// Huffman tables of a JPEG's DHT segments by class and id.
std::map<uint8_t, std::vector<uint8_t>> HuffmanTables(const std::vector<uint8_t>& jpeg) {
    // Keys are the class-and-id byte that opens each table; a later table with the same byte
    // replaces the earlier one, so the map holds at most one table per key.
    std::map<uint8_t, std::vector<uint8_t>> tables;
    const auto segments = test::JpegSegments(jpeg);
    const auto [first, last] = segments.equal_range(0xC4);
    for (auto it = first; it != last; ++it) {
        const std::vector<uint8_t>& dht = it->second;
        std::size_t i = 0;
        // A table needs its id byte and 16 code-length counts, 17 bytes in all, and the counts sum
        // to the number of symbol bytes that follow. For counts summing to 12 the table takes 1 +
        // 16 + 12 = 29 bytes, and the next one starts 29 bytes further on. The end is clipped to
        // the payload, so a short last table keeps only the bytes that are present.
        while (i + 17 <= dht.size()) {
            std::size_t count = 0;
            for (int k = 1; k <= 16; ++k) count += dht[i + k];
            const std::size_t end = std::min(dht.size(), i + 17 + count);
            // The stored value is the counts and symbols without the id byte, so two maps compare
            // equal only when every table matches byte for byte.
            tables[dht[i]] = std::vector<uint8_t>(dht.begin() + i + 1, dht.begin() + end);
            i = end;
        }
    }
    return tables;
}

// Shares one picture across the suite: the static members are made once in SetUpTestSuite and only
// read by the tests, while m_dir gives each test a fresh temporary folder for its outputs.
class JpegWritersTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<test::TempDir>();
        s_full = test::MakeTestJpeg(*s_dir, "yuvj422p");
        s_fullPath = s_dir->File("full.jpg");
        test::WriteFileBytes(s_fullPath, s_full);
        // The recorder form of the picture is the input that SaveJPEG and SaveJpegWithGps take.
        s_frame = test::ToRecorderFrame(s_full);
    }
    // Releases the shared temporary folder once every test in the suite has run.
    static void TearDownTestSuite() { s_dir.reset(); }

    // Every test reads s_frame, so an empty conversion stops each test here instead of causing
    // index errors later.
    void SetUp() override { ASSERT_FALSE(s_frame.empty()); }

    static std::unique_ptr<test::TempDir> s_dir;
    static std::vector<uint8_t> s_full;  // a complete JPEG with its tables
    static std::string s_fullPath;
    static std::vector<uint8_t> s_frame;  // the same frame as the recorder writes it
    test::TempDir m_dir;
};

std::unique_ptr<test::TempDir> JpegWritersTest::s_dir;
std::vector<uint8_t> JpegWritersTest::s_full;
std::string JpegWritersTest::s_fullPath;
std::vector<uint8_t> JpegWritersTest::s_frame;

TEST_F(JpegWritersTest, ARecordedFrameBecomesAStandaloneJpeg) {
    const std::string path = m_dir.File("standalone.jpg");
    ASSERT_TRUE(SaveJPEG(s_frame.data(), s_frame.size(), path));
    const std::vector<uint8_t> file = test::ReadFileBytes(path);
    // SaveJPEG writes 440 bytes of header and tables in place of the frame's first 20 bytes and
    // copies the rest unchanged, so the file is 420 bytes longer than the frame. For a 10,000-byte
    // frame the file is 10,420 bytes, with frame byte 20 at file offset 440.
    ASSERT_EQ(file.size(), s_frame.size() + 420);
    EXPECT_TRUE(std::equal(s_frame.begin() + 20, s_frame.end(), file.begin() + 440));

    // The tables put in front are exactly the standard ones the encoder used.
    EXPECT_EQ(HuffmanTables(file), HuffmanTables(s_full));
    // Exactly four tables are expected, compared by their class-and-id keys.
    EXPECT_EQ(HuffmanTables(file).size(), 4u);

    // ffprobe must count one decodable MJPEG frame of 1280 x 480 and print no error text at all.
    const test::CommandResult probe = test::RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
        path);
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(probe.out, "mjpeg,1280,480,1\n");
    EXPECT_EQ(probe.err, "");
    // The decoded pixels must equal those of the original JPEG, which shows that the inserted
    // tables are the ones the picture was coded with.
    EXPECT_TRUE(test::DecodeWithFfmpeg(m_dir, path, "yuvj422p") ==
                test::DecodeWithFfmpeg(m_dir, s_fullPath, "yuvj422p"))
        << "the standalone file decodes differently from the frame with its own tables";

    const std::string asIs = m_dir.File("as-is.jpg");
    // SaveJPEG2 is given the complete JPEG and must write it back byte for byte.
    ASSERT_TRUE(SaveJPEG2(s_full.data(), s_full.size(), asIs));
    EXPECT_TRUE(test::ReadFileBytes(asIs) == s_full);
}

// GPS IFD values in the file: reference letters inside their entries, rationals behind them.
constexpr std::size_t kLatitudeRefAt = 78, kLongitudeRefAt = 102, kSpeedRefAt = 126;
// Each reference letter sits 24 bytes after the previous one. Each value is three 8-byte
// little-endian rationals, numerator first, so 24 bytes per coordinate; the speed uses only its
// first rational.
constexpr std::size_t kLatitudeAt = 146, kLongitudeAt = 170, kSpeedAt = 194;

TEST_F(JpegWritersTest, GpsFieldsAreWrittenAsWholeDegreesMinutesSecondsAndTenthsOfKmh) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double latitude, longitude, speed;
        char latitudeRef;
        uint32_t latitudeDms[3];
        char longitudeRef;
        uint32_t longitudeDms[3];
        uint32_t speedTenths;
    };
    // The parts are truncated, never rounded. For 22.543096: 0.543096 x 60 = 32.586 gives 32
    // minutes, and 0.586 x 60 = 35.1 gives 35 seconds. 89.999999 stays 89 59 59 instead of
    // becoming 90. Speed is stored in tenths and cut the same way: 57.36 gives 573 and 0.09 gives
    // 0. The letter follows a sign test, so zero gives S and W. NaN, infinite or out-of-range
    // coordinates write zero parts but still get a letter. A negative speed writes 0, and 1e300
    // writes the largest 32-bit value.
    const Case cases[] = {
        {-33.5, 151.25, 57.36, 'S', {33, 30, 0}, 'E', {151, 15, 0}, 573},
        {0, 0, 0, 'S', {0, 0, 0}, 'W', {0, 0, 0}, 0},
        {22.543096, -114.057865, 120, 'N', {22, 32, 35}, 'W', {114, 3, 28}, 1200},
        {89.999999, 179.999999, 0.09, 'N', {89, 59, 59}, 'E', {179, 59, 59}, 0},
        // Not a position: nothing undefined is written.
        {kNaN, kInf, -5, 'S', {0, 0, 0}, 'E', {0, 0, 0}, 0},
        {95, -200, 1e300, 'N', {0, 0, 0}, 'W', {0, 0, 0}, 0xFFFFFFFFu},
    };
    // Only the first four files are passed to exiftool; the invalid-input cases are checked by
    // their bytes alone.
    constexpr std::size_t kReadableByExiftool = 4;  // the first cases are real positions

    std::string files;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        GpsValEntry gps;
        gps.latitude = c.latitude;
        gps.longitude = c.longitude;
        gps.speed = c.speed;
        const std::string path = m_dir.File("gps-" + std::to_string(i) + ".jpg");
        // stdout is captured only to keep the success message out of the test log; its text is
        // checked in a later test.
        testing::internal::CaptureStdout();
        const int result = SaveJpegWithGps(s_frame.data(), s_frame.size(), gps, path);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, 0);
        const std::vector<uint8_t> file = test::ReadFileBytes(path);
        // The picture of a GPS file starts at byte 622, so a file no longer than that holds none
        // of it.
        ASSERT_GT(file.size(), 622u);

        EXPECT_EQ(file[kLatitudeRefAt], c.latitudeRef);
        EXPECT_EQ(file[kLongitudeRefAt], c.longitudeRef);
        EXPECT_EQ(file[kSpeedRefAt], 'K');
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(GetLE32(&file[kLatitudeAt + 8 * k]), c.latitudeDms[k]) << "latitude part " << k;
            // Degrees, minutes and seconds are each whole numbers over a denominator of 1.
            EXPECT_EQ(GetLE32(&file[kLatitudeAt + 8 * k + 4]), 1u);
            EXPECT_EQ(GetLE32(&file[kLongitudeAt + 8 * k]), c.longitudeDms[k]) << "longitude part " << k;
            EXPECT_EQ(GetLE32(&file[kLongitudeAt + 8 * k + 4]), 1u);
        }
        EXPECT_EQ(GetLE32(&file[kSpeedAt]), c.speedTenths);
        // Speed is stored over a denominator of 10, so 573 reads as 57.3 km/h.
        EXPECT_EQ(GetLE32(&file[kSpeedAt + 4]), 10u);
        if (i < kReadableByExiftool) files += " " + path;
    }

    // exiftool reads the fields where the layout puts them (one line per file, in order).
    const test::CommandResult tags = test::RunCommand(
        "exiftool -T -n -GPSLatitude -GPSLongitude -GPSLatitudeRef -GPSLongitudeRef -GPSSpeed -GPSSpeedRef" +
        files);
    ASSERT_EQ(tags.exitCode, 0) << tags.err;
    std::istringstream lines(tags.out);
    for (std::size_t i = 0; i < kReadableByExiftool; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("exiftool, case " + std::to_string(i));
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream fields(line);
        double latitude = -1, longitude = -1, speed = -1;
        std::string latitudeRef, longitudeRef, speedRef;
        fields >> latitude >> longitude >> latitudeRef >> longitudeRef >> speed >> speedRef;
        // Converts the stored parts to decimal degrees, so 33, 30, 0 gives 33.5. The reading is
        // compared without its sign because direction is checked through the letters.
        auto degrees = [](const uint32_t dms[3]) { return dms[0] + dms[1] / 60.0 + dms[2] / 3600.0; };
        EXPECT_NEAR(std::fabs(latitude), degrees(c.latitudeDms), 1e-9) << line;
        EXPECT_NEAR(std::fabs(longitude), degrees(c.longitudeDms), 1e-9) << line;
        EXPECT_EQ(latitudeRef, std::string(1, c.latitudeRef));
        EXPECT_EQ(longitudeRef, std::string(1, c.longitudeRef));
        EXPECT_NEAR(speed, c.speedTenths / 10.0, 1e-9);
        EXPECT_EQ(speedRef, "K");
    }
}

TEST_F(JpegWritersTest, GpsWriterKeepsThePictureBehindItsPreamble) {
    // A frame made by the encoder starts with SOI and a "Lavc..." comment and has its own tables.
    FFCodec codec;
    std::vector<uint8_t> encoded;
    ASSERT_EQ(codec.ReencodeFrame(s_frame.data(), s_frame.size(), ChannelHalf::kRight, encoded),
              ReencodeResult::kOk);
    ASSERT_EQ(encoded[2], 0xFF);
    ASSERT_EQ(encoded[3], 0xFE);
    // The comment's big-endian length counts its own two bytes but not the marker, so the picture
    // starts 4 + length bytes in; a length of 13 puts it at 17.
    const std::size_t commentEnd = 4 + ((encoded[4] << 8) | encoded[5]);
    // The same frame with the shorter comment of older libavcodec versions.
    const uint8_t oldStart[] = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x0D, 'L', 'a', 'v',
                                'c',  '5',  '2',  '.',  '7',  '2',  '.', '2'};
    // Builds the same picture behind a 17-byte start: SOI, the comment marker, length 13 and 11
    // text bytes. This start replaces everything before commentEnd.
    std::vector<uint8_t> shortComment(sizeof oldStart + encoded.size() - commentEnd);
    std::copy(encoded.begin() + commentEnd, encoded.end(),
              std::copy(std::begin(oldStart), std::end(oldStart), shortComment.begin()));

    const std::string encodedPath = m_dir.File("encoded.jpg"), shortPath = m_dir.File("short-comment.jpg");
    test::WriteFileBytes(encodedPath, encoded);
    test::WriteFileBytes(shortPath, shortComment);

    struct Case {
        const char* what;
        const std::vector<uint8_t>& frame;
        std::size_t pictureOffset;
        std::string decodesLike;  // a file the result must decode exactly like
    };
    // GpsJpegPictureOffset must find where the picture data begins: 20 for the recorder's
    // preamble, and just past the comment for encoder output with either comment length.
    const Case cases[] = {
        {"recorded frame", s_frame, 20, s_fullPath},
        {"encoder frame", encoded, commentEnd, encodedPath},
        {"encoder frame with a 15-byte comment", shortComment, 17, shortPath},
    };
    // Any valid position will do here, because this test checks where the picture lands, not the
    // GPS values.
    GpsValEntry gps;
    gps.latitude = 22.5;
    gps.longitude = 114.25;
    gps.speed = 40;
    // SOI, the JFIF-like APP0, the APP1 header with "Exif" and the TIFF header.
    const std::vector<uint8_t> fixedStart = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'I',  'J',  'F',
                                             0x00, 0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0xFF, 0xE1, 0x00, 0xB4, 'E',  'x',  'i',  'f',  0x00, 0x00,
                                             'I',  'I',  0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GpsJpegPictureOffset(c.frame.data(), c.frame.size()), c.pictureOffset);
        // Every case writes to the same path, so each run overwrites the previous file before it
        // is read back.
        const std::string path = m_dir.File("gps.jpg");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = SaveJpegWithGps(c.frame.data(), c.frame.size(), gps, path);
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(errors, "");
        // On success the GPS writer prints exactly one line naming the file and writes nothing to
        // stderr.
        EXPECT_EQ(output, "Wrote file " + path + "\n");

        const std::vector<uint8_t> file = test::ReadFileBytes(path);
        // The output is 622 fixed bytes of headers and Exif data, followed by the frame from its
        // picture offset on. For the recorded frame, this drops its first 20 bytes.
        ASSERT_EQ(file.size(), 622 + c.frame.size() - c.pictureOffset);
        EXPECT_TRUE(std::equal(fixedStart.begin(), fixedStart.end(), file.begin()));
        EXPECT_TRUE(std::equal(c.frame.begin() + c.pictureOffset, c.frame.end(), file.begin() + 622));
        // Decoding is compared with a file that carries the same tables, so any damage to the
        // copied picture shows up as different pixels.
        EXPECT_TRUE(test::DecodeWithFfmpeg(m_dir, path, "yuvj422p") ==
                    test::DecodeWithFfmpeg(m_dir, c.decodesLike, "yuvj422p"))
            << "the tagged file does not decode to the picture";
    }
}

TEST_F(JpegWritersTest, FailuresAreReportedWithTheWritersMessages) {
    // Writing to /dev/full fails for lack of space, which gives a real write error without any
    // other setup.
    if (!test::FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    enum Writer { kSaveJpeg, kSaveJpeg2, kGps };
    // Small enough to stay in the stream's buffer until it is closed.
    const std::vector<uint8_t> small(s_frame.begin(), s_frame.begin() + 300);
    // This is one byte short of the 20-byte recorder preamble that SaveJPEG and SaveJpegWithGps
    // drop.
    const std::vector<uint8_t> tooShort(s_frame.begin(), s_frame.begin() + 19);
    // A comment segment whose length bytes claim far more than the 64 bytes supplied.
    std::vector<uint8_t> commentPastEnd = {0xFF, 0xD8, 0xFF, 0xFE, 0xFF, 0xFF, 'L', 'a', 'v', 'c'};
    commentPastEnd.resize(64, 0);
    const std::string missing = m_dir.File("missing/snapshot.jpg"), full = "/dev/full";
    const std::string shortPath = m_dir.File("short.jpg");
    struct Case {
        const char* what;
        Writer writer;
        const std::vector<uint8_t>& data;
        std::string path;
        int result;  // SaveJPEG and SaveJPEG2: 0 true, -1 false
        std::string message;
        bool closeMayRepeat = false;  // the message comes once more if closing then fails too
    };
    // Each writer meets three failures: a missing folder, a failing write, and a failure only at
    // the final close. Then come two kinds of input that hold no picture. When only the close
    // fails, the GPS writer returns 1 rather than -1.
    const Case cases[] = {
        {"no folder", kSaveJpeg, s_frame, missing, -1, "SaveJPEG - Error creating file " + missing + "\n"},
        {"no folder", kSaveJpeg2, s_frame, missing, -1, "SaveJPEG2 - Error creating file " + missing + "\n"},
        {"no folder", kGps, s_frame, missing, -1, "Error creating file " + missing + "\n"},
        {"write fails", kSaveJpeg, s_frame, full, -1, "SaveJPEG - Error writing to file /dev/full\n", true},
        {"write fails", kSaveJpeg2, s_frame, full, -1, "SaveJPEG2 - Error writing to file /dev/full\n", true},
        {"write fails", kGps, s_frame, full, -1, "Error writing to file /dev/full\n"},
        {"only closing fails", kSaveJpeg, small, full, -1, "SaveJPEG - Error writing to file /dev/full\n"},
        {"only closing fails", kSaveJpeg2, small, full, -1, "SaveJPEG2 - Error writing to file /dev/full\n"},
        {"only closing fails", kGps, small, full, 1, "Error writing to file /dev/full\n"},
        {"shorter than the recorded preamble", kSaveJpeg, tooShort, shortPath, -1,
         "SaveJPEG - Error writing to file " + shortPath + "\n"},
        {"shorter than the recorded preamble", kGps, tooShort, shortPath, -1,
         "Error writing to file " + shortPath + "\n"},
        {"comment segment runs past the data", kGps, commentPastEnd, shortPath, -1,
         "Error writing to file " + shortPath + "\n"},
    };
    GpsValEntry gps;
    gps.latitude = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", writer " + std::to_string(c.writer));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // SaveJPEG and SaveJPEG2 return bool, which is mapped to 0 and -1 so that one column of
        // expected results covers all three writers.
        int result = 0;
        switch (c.writer) {
            case kSaveJpeg:
                result = SaveJPEG(c.data.data(), c.data.size(), c.path) ? 0 : -1;
                break;
            case kSaveJpeg2:
                result = SaveJPEG2(c.data.data(), c.data.size(), c.path) ? 0 : -1;
                break;
            case kGps:
                result = SaveJpegWithGps(c.data.data(), c.data.size(), gps, c.path);
                break;
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string output = testing::internal::GetCapturedStdout();
        // When the write fails and closing then fails as well, the message may be printed twice,
        // and only cases marked closeMayRepeat accept the doubled text.
        if (c.closeMayRepeat && errors.size() > c.message.size())
            EXPECT_EQ(errors, c.message + c.message);
        else
            EXPECT_EQ(errors, c.message);
        // A failed write must not print the success line.
        EXPECT_EQ(output, "") << "reported as written";
        EXPECT_EQ(result, c.result);
        // Only the invalid-input cases use shortPath, so its absence after every case shows that
        // no writer created a file for data without a picture.
        EXPECT_FALSE(test::FileExists(shortPath)) << "a file was created for data that is no picture";
    }
}

}  // namespace
}  // namespace qrn
