// qrn info and qrn snapshot end to end, on recordings the recorder simulator writes onto a
// card image and into a recording file; the snapshots are checked with ffprobe and exiftool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "CliTestSupport.h"
#include "TestSupport.h"

namespace qrn {
namespace {

using namespace cli_test;
using test::TempDir;

std::string Recsim(const std::string& arguments) {
    const test::CommandResult r = test::RunCommand(test::RecsimBinary() + " " + arguments);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    return r.out;
}

// The frame whose latest fix at or before it has the wanted validity and lies `distance`
// frames back.
std::optional<uint32_t> FrameAfterFix(const nlohmann::json& fixes, bool valid, uint32_t distance) {
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        if (fixes[i]["valid"].get<bool>() != valid) continue;
        const uint32_t frame = fixes[i]["index"].get<uint32_t>() + distance;
        if (i + 1 < fixes.size() && fixes[i + 1]["index"].get<uint32_t>() <= frame) continue;
        return frame;
    }
    return std::nullopt;
}

class QrnRecordingTest : public testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("ffprobe") || !HaveTool("exiftool")) GTEST_SKIP() << "ffprobe and exiftool are needed";
    }
    TempDir m_dir;
};

TEST_F(QrnRecordingTest, InfoDescribesCardAndFileRecordings) {
    const std::string card = m_dir.File("card.img");
    Recsim("card " + card + " --recordings 2 --fps 25 --seconds 3 --start \"2026-03-04 05:06:07\"");
    const std::string file = m_dir.File("rec.avi");
    Recsim("file " + file + " --resolution vga --fps 30 --seconds 2");

    struct Case {
        std::string recording;
        unsigned width, height, fps, frames;
        std::string resolution, start;
    };
    const Case cases[] = {
        {card + ":PICT0002", 1280, 720, 25, 75, "HD", "2026-03-04 05:07:07"},  // one minute after the first
        {file, 640, 480, 30, 60, "VGA", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recording);
        const test::CommandResult r = Qrn("info " + c.recording + " --json --gps --gsensor");
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        const nlohmann::json info = ParseJson(r);
        EXPECT_EQ(info["width"], c.width);
        EXPECT_EQ(info["height"], c.height);
        EXPECT_EQ(info["fps"], c.fps);
        EXPECT_EQ(info["frames"], c.frames);
        EXPECT_EQ(info["resolution"], c.resolution);
        EXPECT_EQ(info["audio"]["format"], "ima_adpcm");
        EXPECT_EQ(info["audio"]["rate"], 16160);
        EXPECT_EQ(info["audio"]["channels"], 1);
        ASSERT_EQ(info["header"].get<std::string>().size(), 72u) << "36 bytes in hexadecimal";
        EXPECT_EQ(info["header"].get<std::string>().substr(0, 8), "30303430")
            << "the block starts with \"0040\"";
        if (!c.start.empty()) {
            EXPECT_EQ(info["start"], c.start);
        }
        // One fix per second, each on the first frame of its second, along a drive.
        ASSERT_EQ(info["gps"].size(), c.frames / c.fps);
        for (std::size_t i = 0; i < info["gps"].size(); ++i) {
            const auto& fix = info["gps"][i];
            EXPECT_EQ(fix["index"], i * c.fps);
            if (fix["valid"].get<bool>()) {
                EXPECT_GT(std::fabs(fix["lat"].get<double>()), 1.0);
                EXPECT_GT(fix["speed"].get<double>(), 0.0);
            }
        }
        EXPECT_EQ(info["gsensor"]["gains"].size(), 3u);
        EXPECT_FALSE(info["gsensor"]["samples"].empty());
        for (const auto& sample : info["gsensor"]["samples"])
            for (int axis = 1; axis <= 3; ++axis) EXPECT_LE(std::abs(sample[axis].get<int>()), 1024);
    }
}

TEST_F(QrnRecordingTest, SnapshotsCarryTheFixOfTheirFrameWhenThereIsOne) {
    const std::string card = m_dir.File("card.img");
    Recsim("card " + card + " --recordings 2 --seconds 4");
    const std::string recording = card + ":PICT0002";
    const nlohmann::json fixes = ParseJson(Qrn("info " + recording + " --json --gps"))["gps"];
    const auto tagged = FrameAfterFix(fixes, true, 15);
    const auto untagged = FrameAfterFix(fixes, false, 15);
    ASSERT_TRUE(tagged && untagged) << fixes.dump();

    const std::string withGps = m_dir.File("gps.jpg");
    test::CommandResult r =
        Qrn("snapshot " + recording + " --frame " + std::to_string(*tagged) + " -o " + withGps);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    test::CommandResult exif = test::RunCommand("exiftool -n -s3 -GPSLatitude -GPSLongitude " + withGps);
    double latitude = 0, longitude = 0;
    ASSERT_EQ(std::sscanf(exif.out.c_str(), "%lf %lf", &latitude, &longitude), 2) << exif.out;
    const auto& fix = fixes[*tagged / 30];
    // Whole seconds of arc: within 1/3600 degree of the fix.
    EXPECT_NEAR(latitude, fix["lat"].get<double>(), 1.0 / 3600);
    EXPECT_NEAR(longitude, fix["lon"].get<double>(), 1.0 / 3600);

    const std::string plain = m_dir.File("plain.jpg");
    r = Qrn("snapshot " + recording + " --frame " + std::to_string(*untagged) + " -o " + plain);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    exif = test::RunCommand("exiftool -s3 -GPSLatitude " + plain);
    EXPECT_EQ(exif.out, "") << "no fix, no GPS block";

    // A fix further back than 60 frames counts as none.
    const std::string stale = m_dir.File("stale.jpg");
    const auto far = FrameAfterFix(fixes, true, 61);
    if (far && *far < fixes.size() * 30) {
        ASSERT_EQ(Qrn("snapshot " + recording + " --frame " + std::to_string(*far) + " -o " + stale).exitCode,
                  0);
        EXPECT_EQ(test::RunCommand("exiftool -s3 -GPSLatitude " + stale).out, "");
    }

    for (const std::string& jpeg : {withGps, plain}) {
        const test::CommandResult probe = test::RunCommand(
            "ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + jpeg);
        EXPECT_EQ(probe.out, "mjpeg,1280,720\n") << jpeg << ": " << probe.err;
    }
}

TEST_F(QrnRecordingTest, ChannelSnapshotsAreTheHalvesOfATwoChannelFrame) {
    const std::string card = m_dir.File("dual.img");
    Recsim("card " + card + " --recordings 1 --resolution dual --seconds 2");
    double means[2] = {};
    const char* sides[2] = {"left", "right"};
    for (int side = 0; side < 2; ++side) {
        const std::string jpeg = m_dir.File(std::string(sides[side]) + ".jpg");
        const test::CommandResult r =
            Qrn("snapshot " + card + ":PICT0001 --frame 40 --channel " + sides[side] + " -o " + jpeg);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        const test::CommandResult probe =
            test::RunCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + jpeg);
        EXPECT_EQ(probe.out, "640,480\n");
        // Mean luma of the half, as ffmpeg decodes it.
        const test::CommandResult luma = test::RunCommand(
            "ffmpeg -v error -i " + jpeg +
            " -vf signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=- -f null -");
        const std::size_t at = luma.out.find("YAVG=");
        ASSERT_NE(at, std::string::npos) << luma.out;
        means[side] = std::stod(luma.out.substr(at + 5));
    }
    EXPECT_GT(std::fabs(means[0] - means[1]), 5.0) << "the two cameras show different pictures";
}

TEST_F(QrnRecordingTest, DamagedRecordingsAndBadArguments) {
    const std::string card = m_dir.File("cut.img");
    Recsim("card " + card + " --recordings 2 --seconds 3 --damage power-loss:2");
    // A recording cut off by power loss has no index and no frame count: its first frame is
    // still read, the frames after it only once the recording is repaired.
    test::CommandResult r = Qrn("snapshot " + card + ":PICT0002 --frame 0 -o " + m_dir.File("cut.jpg"));
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    r = Qrn("snapshot " + card + ":PICT0002 --frame 40 -o " + m_dir.File("cut40.jpg"));
    EXPECT_EQ(r.exitCode, 1) << Describe(r);

    const std::string blank = m_dir.File("blank.img");
    Recsim("card " + blank + " --unformatted");
    struct Case {
        std::string arguments;
        int exitCode;
    };
    const Case cases[] = {
        {"snapshot " + card + ":PICT0001 --frame 100000 -o " + m_dir.File("x.jpg"), 1},  // no such frame
        {"info " + card + ":PICT0099", 1},                                               // no such recording
        {"info " + card + ":", 2},
        {"info " + blank + ":PICT0001", 3},  // not a recorder card
        {"info " + m_dir.File("missing.avi"), 1},
        {"snapshot " + card + ":PICT0001 --frame 1 --channel middle -o " + m_dir.File("y.jpg"), 2},
        {"snapshot " + card + ":PICT0001 -o " + m_dir.File("z.jpg"), 2},  // --frame is required
    };
    for (const Case& c : cases) {
        r = Qrn(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << Describe(r);
    }
}

// A FIFO (or anything else that is not a regular file) given as a recording or as a card is
// refused before anything is read from it. qrn runs under timeout: without the check the open
// or the first read would wait for a writer forever.
TEST_F(QrnRecordingTest, AFifoIsRefusedAtOnceNotWaitedOn) {
    const std::string fifo = m_dir.File("pipe.avi");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string limit = "timeout -s KILL 20";
    const struct {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"info " + fifo, "is not a recording that can be read"},
        {"info " + fifo + " --json", "is not a recording that can be read"},
        {"snapshot " + fifo + " --frame 0 -o " + m_dir.File("fifo.jpg"),
         "is not a recording that can be read"},
        {"info " + fifo + ":PICT0001", "is neither a card image nor a block device"},
        {"table " + fifo, "is neither a card image nor a block device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const test::CommandResult r = test::RunCommand(limit + " " + test::QrnBinary() + " " + c.arguments);
        EXPECT_EQ(r.exitCode, 1) << "137: qrn waited on the FIFO\n" << Describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << Describe(r);
    }
}

}  // namespace
}  // namespace qrn
