// Recording files written by `qrn-recsim file`: what ffmpeg makes of them, their layout, and the
// side-data chunks and header block after the RIFF chunk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FramePainter.h"
#include "RecsimTestHelpers.h"
#include "ToneMaker.h"
#include "container/reader/YQAviHeader.h"
#include "container/sidedata/GSensorSample.h"

namespace qrn::test {
namespace {

using recsim::FramePainter;
using recsim::ToneMaker;

// Two seconds per recording: every count below is a per-second amount times 2.
constexpr int kSeconds = 2;

// One recording shape: the --resolution option, the frame rate, the picture size and camera count
// ffmpeg must report, and the code the header block must hold.
struct FileCase {
    const char* resolution;
    int fps;
    int width, height, channels;
    uint8_t resolutionCode;
};

// Lets gtest print a case as, for example, "vga at 25 fps" in failure messages.
void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.resolution << " at " << c.fps << " fps";
}

class RecordingFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(RecordingFileTest, FfmpegPlaysEveryFrameAndTheToneAndTheLayoutHolds) {
    const FileCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.File("rec.avi");
    // A fixed start time makes the header's time bytes known: 2025-03-04 05:06:07 is stored as 25,
    // 3, 4, 5, 6, 7.
    const CommandResult made = RunCommand(RecsimBinary() + " file " + file + " --resolution " + c.resolution +
                                          " --fps " + std::to_string(c.fps) + " --seconds " +
                                          std::to_string(kSeconds) + " --start '2025-03-04 05:06:07'");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const uint32_t frames = static_cast<uint32_t>(c.fps * kSeconds);

    // ffprobe runs with -count_frames, so nb_read_frames is the number of frames actually decoded.
    auto video = ProbeStream(file, "v:0");
    EXPECT_EQ(video["codec_name"], "mjpeg");
    EXPECT_EQ(video["width"], std::to_string(c.width));
    EXPECT_EQ(video["height"], std::to_string(c.height));
    EXPECT_EQ(video["r_frame_rate"], std::to_string(c.fps) + "/1");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(frames));
    auto audio = ProbeStream(file, "a:0");
    EXPECT_EQ(audio["codec_name"], "adpcm_ima_wav");
    EXPECT_EQ(audio["sample_rate"], "16160");
    EXPECT_EQ(audio["channels"], "1");

    // Each decoded picture shows its own frame number, on each camera; the cameras differ.
    const std::vector<uint8_t> luma = DecodeLuma(dir, file);
    // Gray output is one byte per pixel, so each 1280x720 picture takes 921600 bytes of the
    // decoded stream.
    const std::size_t pictureBytes = static_cast<std::size_t>(c.width) * c.height;
    ASSERT_EQ(luma.size(), pictureBytes * frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const recsim::ConstPlaneView picture{luma.data() + i * pictureBytes, c.width, c.width, c.height};
        // Each camera's channel starts at channel * width / channels; in the dual case camera 1
        // starts at x = 640.
        for (int channel = 0; channel < c.channels; ++channel)
            ASSERT_EQ(FramePainter::ReadFrameNumber(picture, channel * c.width / c.channels),
                      static_cast<int64_t>(i))
                << "frame " << i << " camera " << channel;
    }
    // Compares the left and right halves pixel by pixel; the integer mean of the absolute
    // differences must exceed 10.
    if (c.channels == 2) {
        long difference = 0;
        const int half = c.width / 2;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < half; ++x)
                difference += std::abs(luma[y * c.width + x] - luma[y * c.width + half + x]);
        EXPECT_GT(difference / (half * c.height), 10) << "the two cameras show different pictures";
    }

    // The sound: one second per audio chunk, the first recording's tone.
    const std::vector<int16_t> sound = DecodeSound(dir, file);
    EXPECT_EQ(sound.size(), static_cast<std::size_t>(kSeconds) * ToneMaker::kSampleRate);
    // The second second (first = kSampleRate, count = kSampleRate) is measured, and its upward
    // crossings must be within 2 of the first recording's tone frequency.
    EXPECT_NEAR(UpwardCrossings(sound, ToneMaker::kSampleRate, ToneMaker::kSampleRate),
                ToneMaker::Frequency(0), 2);

    // Layout: the recorder's header offsets, the chunks at their index offsets, "idx1" right
    // after the movie list.
    const std::vector<uint8_t> bytes = ReadWhole(file);
    // More than 1024 bytes keeps every fixed header offset below readable.
    ASSERT_GT(bytes.size(), 1024u);
    const uint8_t* b = bytes.data();
    EXPECT_EQ(Tag(b), "RIFF");
    // Fixed AVI header offsets: 48, 64 and 68 hold the main header's total frames, width and
    // height; 132 and 140 hold the video stream's rate and length.
    EXPECT_EQ(GetLE32(b + 48), frames);
    EXPECT_EQ(GetLE32(b + 64), static_cast<uint32_t>(c.width));
    EXPECT_EQ(GetLE32(b + 68), static_cast<uint32_t>(c.height));
    EXPECT_EQ(b[132], c.fps);
    EXPECT_EQ(GetLE32(b + 140), frames);
    EXPECT_EQ(std::vector<uint8_t>(b + 310, b + 316), (std::vector<uint8_t>{25, 3, 4, 5, 6, 7}));
    // Byte 408 holds the GPS data size, 32 bytes per second.
    EXPECT_EQ(GetLE32(b + 408), static_cast<uint32_t>(kSeconds * 32));
    EXPECT_EQ(Tag(b + 500), "LIST");
    EXPECT_EQ(Tag(b + 508), "movi");
    EXPECT_EQ(Tag(b + 512), "00dc");
    // The movie list's size counts from "movi" at 508, so idx1 must start at 508 + movieList.
    const uint32_t movieList = GetLE32(b + 504);
    ASSERT_LT(508u + movieList + 8, bytes.size());
    const uint8_t* idx1 = b + 508 + movieList;
    ASSERT_EQ(Tag(idx1), "idx1");
    const uint32_t indexBytes = GetLE32(idx1 + 4);
    ASSERT_LE(508u + movieList + 8 + indexBytes, bytes.size());
    const std::vector<IndexEntry> entries = ParseIndex(idx1 + 8, indexBytes);
    // Each second has fps video entries, then one audio entry; at 25 fps that is 2 * 26 = 52
    // entries, with audio at 25 and 51.
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kSeconds * (c.fps + 1)));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const IndexEntry& e = entries[i];
        const bool audioEntry = i % static_cast<std::size_t>(c.fps + 1) == static_cast<std::size_t>(c.fps);
        EXPECT_EQ(e.tag, audioEntry ? "01wb" : "00dc") << i;
        // Bounds are checked first so the tag and size reads stay inside the file.
        ASSERT_LE(508u + e.offset + 8 + e.size, bytes.size());
        EXPECT_EQ(Tag(b + 508 + e.offset), e.tag) << i;
        EXPECT_EQ(GetLE32(b + 508 + e.offset + 4), e.size) << i;
        if (audioEntry) {
            EXPECT_EQ(e.size, 8192u);
        }
    }
    // The RIFF size excludes its 8-byte tag and size, so the chunk ends at 8 + size.
    const uint32_t riffEnd = 8 + GetLE32(b + 4);
    EXPECT_EQ(riffEnd, 508 + movieList + 8 + indexBytes) << "the RIFF chunk ends with the index";

    // After the RIFF chunk: the side-data chunks and the header block, unpadded, to the end.
    std::map<std::string, std::vector<uint8_t>> trailing;
    std::vector<std::string> order;
    // Trailing chunks are walked as tag, little-endian size and data, with no padding byte, until
    // the file ends; any overrun fails the test.
    for (std::size_t at = riffEnd; at < bytes.size();) {
        ASSERT_LE(at + 8, bytes.size());
        const uint32_t size = GetLE32(b + at + 4);
        ASSERT_LE(at + 8 + size, bytes.size());
        order.push_back(Tag(b + at));
        trailing[order.back()].assign(b + at + 8, b + at + 8 + size);
        at += 8 + size;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"gps1", "gsrh", "gsr1", "iqdh", "iqd1", "yqh1"}));
    EXPECT_EQ(trailing["gps1"].size(), static_cast<std::size_t>(kSeconds) * 32);
    // G-sensor data takes 10 samples per second of 8 bytes each.
    EXPECT_EQ(trailing["gsr1"].size(), static_cast<std::size_t>(kSeconds) * 10 * 8);
    EXPECT_EQ(trailing["iqd1"].size(), static_cast<std::size_t>(kSeconds) * 24);
    const std::vector<uint8_t>& gsrh = trailing["gsrh"];
    ASSERT_EQ(gsrh.size(), GSensorHeader::kSize);
    // The gsrh block is the gsr1 length as 4 little-endian bytes, then the 3 gain bytes found at
    // 317 to 319 of the file header.
    EXPECT_EQ(GetLE32(gsrh.data()), trailing["gsr1"].size());
    EXPECT_EQ(std::vector<uint8_t>(gsrh.begin() + 4, gsrh.end()), std::vector<uint8_t>(b + 317, b + 320))
        << "the gains of the header";
    const std::vector<uint8_t>& iqdh = trailing["iqdh"];
    // The 12-byte iqdh block is the tag "YQIQ" followed by the iqd1 length.
    ASSERT_EQ(iqdh.size(), 12u);
    EXPECT_EQ(Tag(iqdh.data()), "YQIQ");
    EXPECT_EQ(GetLE32(iqdh.data() + 4), trailing["iqd1"].size());

    const std::vector<uint8_t>& yqh1 = trailing["yqh1"];
    ASSERT_EQ(yqh1.size(), YQAviHeader::kSize);
    EXPECT_EQ(Tag(yqh1.data()), "0040");
    EXPECT_EQ(yqh1[YQAviHeader::kResolutionOffset], c.resolutionCode);
    EXPECT_EQ(yqh1[YQAviHeader::kFpsOffset], c.fps);
    // The header block repeats the start time at bytes 18 to 23.
    EXPECT_EQ(std::vector<uint8_t>(yqh1.begin() + 18, yqh1.begin() + 24),
              (std::vector<uint8_t>{25, 3, 4, 5, 6, 7}));
    EXPECT_EQ(GetLE32(yqh1.data() + YQAviHeader::kTotalFramesOffset), frames);
}

// Each instance is named after its --resolution value, such as "720p" or "dual".
INSTANTIATE_TEST_SUITE_P(Resolutions, RecordingFileTest,
                         ::testing::Values(FileCase{"720p", 30, 1280, 720, 1, 1},
                                           FileCase{"vga", 25, 640, 480, 1, 2},
                                           FileCase{"dual", 30, 1280, 480, 2, 5}),
                         [](const auto& info) { return std::string(info.param.resolution); });

TEST(RecsimCommandTest, RefusesBadRecordingOptions) {
    TempDir dir;
    const std::string out = dir.File("x.avi");
    // An unknown resolution, an unaccepted rate, zero seconds, month 13 and a non-date start time
    // must each fail with a message on stderr.
    const char* bad[] = {"--resolution 4k", "--fps 24", "--seconds 0", "--start '2025-13-01 00:00:00'",
                         "--start 'yesterday'"};
    for (const char* options : bad) {
        const CommandResult run = RunCommand(RecsimBinary() + " file " + out + " " + options);
        EXPECT_NE(run.exitCode, 0) << options;
        EXPECT_FALSE(run.err.empty()) << options;
    }
}

}  // namespace
}  // namespace qrn::test
