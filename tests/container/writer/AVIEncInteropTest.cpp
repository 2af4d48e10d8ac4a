// Files written by AVIEnc as other tools and our own reader see them.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <sstream>

#include "TempDir.h"
#include "TestSupport.h"
#include "WriterTestSupport.h"
#include "container/writer/AVIEnc.h"
#include "storage/DiskFileIO.h"

#if __has_include("container/AVIDec.h")
#include "container/reader/AVIDec.h"
// Defined only when the reader header is found. The read-back test further down compiles only
// under this macro.
#define QRN_WRITER_TESTS_HAVE_AVIDEC 1
#endif
#if __has_include("container/YQAVICodec.h")
#include "container/reader/YQAVICodec.h"
// Gates the test that reads trailing chunks back through the file codec.
#define QRN_WRITER_TESTS_HAVE_YQAVICODEC 1
#endif

namespace qrn {
namespace {

using test::PatternBytes;

// The key=value lines of an ffprobe report.
std::map<std::string, std::string> ParseKeyValues(const std::string& text) {
    // Each line is split at its first '='. Lines without '=' are skipped, and a repeated key keeps
    // its last value.
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// The fixture runs ffmpeg's testsrc once per suite to make three 640x480 MJPEG frames, then loads
// them into memory. Every case reuses those bytes and never re-encodes.
class AVIEncFfprobeTest : public testing::Test {
protected:
    // Three real JPEG frames made once by ffmpeg.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<test::TempDir>();
        const test::CommandResult made =
            test::RunCommand("cd '" + s_dir->Path() +
                             "' && ffmpeg -v error -f lavfi -i testsrc=size=640x480:rate=30 -frames:v 3 -c:v "
                             "mjpeg -f image2 frame%d.jpg");
        ASSERT_EQ(made.exitCode, 0) << made.err;
        for (int i = 1; i <= 3; ++i) {
            s_frames.push_back(test::ReadWholeFile(s_dir->File("frame" + std::to_string(i) + ".jpg")));
            // Requiring more than 1000 bytes per frame guards against empty or truncated ffmpeg
            // output.
            ASSERT_GT(s_frames.back().size(), 1000u);
        }
    }
    // Frames are cleared before the directory is released, so nothing outlives the suite.
    static void TearDownTestSuite() {
        s_frames.clear();
        s_dir.reset();
    }

    static std::unique_ptr<test::TempDir> s_dir;
    static std::vector<std::vector<uint8_t>> s_frames;
};
// Out-of-class definitions for the static members, which SetUpTestSuite fills before the first
// test.
std::unique_ptr<test::TempDir> AVIEncFfprobeTest::s_dir;
std::vector<std::vector<uint8_t>> AVIEncFfprobeTest::s_frames;

// Two seconds at 30 fps, one second of 16-bit mono sound after each second of frames, the
// side-data chunks of a backup behind the RIFF: ffprobe counts and decodes the frames, and the
// PCM samples come back as written.
TEST_F(AVIEncFfprobeTest, FfprobeSeesFramesRateAndPcmAudio) {
    // repeatedFrame is the frame number at which WriteDummyVideo is called instead of writing that
    // frame.
    struct Case {
        const char* name;
        bool audio;
        uint32_t extensionLimit;
        int repeatedFrame;  // -1: none
    };
    // The third case lowers the extension limit to 100000 bytes of movie data.
    const Case cases[] = {
        {"video and audio", true, AVIEnc::kExtensionLimit, 10},
        {"video only", false, AVIEnc::kExtensionLimit, -1},
        {"past a lowered extension limit", true, 100000, -1},
    };
    // The same 320 bytes serve as the body of each trailing chunk.
    const std::vector<uint8_t> side = PatternBytes(320, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.File("backup-0.avi");
        std::vector<uint8_t> sound;
        {
            DiskFileIO io;
            AVIEnc enc(io, c.extensionLimit);
            ASSERT_EQ(enc.Open(path, test::Mjpeg(), {}, 30, c.audio ? test::Pcm16Mono() : test::kNoAudio), 0);
            // Sixty frames cycle through the three JPEGs. After frames 29 and 59 one second of
            // audio is written: 32320 bytes, which is 16160 samples of 2 bytes in mono.
            for (int frame = 0; frame < 60; ++frame) {
                const std::vector<uint8_t>& jpeg = s_frames[frame % 3];
                if (frame == c.repeatedFrame) {
                    ASSERT_EQ(enc.WriteDummyVideo(), 0);
                } else {
                    ASSERT_EQ(enc.WriteVideo(jpeg.data(), static_cast<uint32_t>(jpeg.size())), 0);
                }
                if (c.audio && frame % 30 == 29) {
                    // The pattern is seeded with the frame number, so the two seconds of sound
                    // differ.
                    const std::vector<uint8_t> second = PatternBytes(32320, static_cast<uint8_t>(frame));
                    ASSERT_EQ(enc.WriteAudio(second.data(), 32320), 0);
                    sound.insert(sound.end(), second.begin(), second.end());
                }
            }
            // Finish comes before the trailing chunks, which are placed behind the RIFF.
            ASSERT_EQ(enc.Finish(), 0);
            for (const char* tag : {"gps1", "gsrh", "gsr1", "yqh1"}) {
                ASSERT_EQ(enc.AppendChunk(tag, side.data(), static_cast<uint32_t>(side.size())), 0);
            }
            ASSERT_EQ(enc.Close(), 0);
        }

        // -count_frames makes ffprobe actually read and count the packets, rather than trusting
        // the header.
        const test::CommandResult video = test::RunCommand(
            "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
            "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 '" +
            path + "'");
        ASSERT_EQ(video.exitCode, 0) << video.err;
        EXPECT_EQ(video.err, "");
        // 30 fps is written as 33333 microseconds per frame. FFmpeg turns a repeated index entry
        // into a gap in time rather than a second packet: the repeat is not read, but the
        // frames after it keep their place.
        const std::string written = c.repeatedFrame >= 0 ? "59" : "60";
        // r_frame_rate 1000000/33333 is the stream's rate of 1000000 over its scale of 33333
        // microseconds per frame.
        const std::map<std::string, std::string> v = ParseKeyValues(video.out);
        EXPECT_EQ(v, (std::map<std::string, std::string>{{"codec_name", "mjpeg"},
                                                         {"width", "640"},
                                                         {"height", "480"},
                                                         {"r_frame_rate", "1000000/33333"},
                                                         {"nb_read_frames", written}}))
            << video.out;
        // The last packet's timestamp is 59 in every case, so a repeated frame keeps all later
        // frames in place.
        const test::CommandResult packets =
            test::RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 '" +
                             path + "' | tail -n 1");
        EXPECT_EQ(packets.out, "59\n") << "time of the last frame, in frames";
        // In the video-only case, nothing further is checked.
        if (!c.audio) continue;

        // A sample rate of 16160 with one channel of 16 bits matches the 32320 bytes written per
        // second.
        const test::CommandResult audio = test::RunCommand(
            "ffprobe -v error -select_streams a:0 -show_entries "
            "stream=codec_name,sample_rate,channels,bits_per_sample "
            "-of default=nw=1 '" +
            path + "'");
        ASSERT_EQ(audio.exitCode, 0) << audio.err;
        const std::map<std::string, std::string> a = ParseKeyValues(audio.out);
        EXPECT_EQ(a, (std::map<std::string, std::string>{{"codec_name", "pcm_s16le"},
                                                         {"sample_rate", "16160"},
                                                         {"channels", "1"},
                                                         {"bits_per_sample", "16"}}))
            << audio.out;
        // The samples come back exactly as written.
        const std::string raw = dir.File("sound.raw");
        // -c copy with the s16le muxer extracts the PCM bytes unchanged. The two seconds written,
        // 64640 bytes, must come back byte for byte.
        const test::CommandResult copied =
            test::RunCommand("ffmpeg -v error -i '" + path + "' -map 0:a:0 -c copy -f s16le '" + raw + "'");
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
        EXPECT_TRUE(test::ReadWholeFile(raw) == sound) << "decoded PCM differs from what was written";
    }
}

#if defined(QRN_WRITER_TESTS_HAVE_AVIDEC)
// Our reader finds every frame (the repeat included, frames padded to 4 bytes) and every audio
// chunk of a file we wrote.
TEST(AVIEncReadBackTest, AVIDecReadsFramesAndAudioBack) {
    test::TempDir dir;
    const std::string path = dir.File("roundtrip.avi");
    // After padding to a multiple of 4, these frames occupy 1004, 2048, 4, 1000, 1500 and 4096
    // bytes.
    const uint32_t frameSizes[] = {1001, 2048, 3, 999, 1500, 4096};
    std::vector<std::vector<uint8_t>> frames;  // as the reader should return them
    std::vector<std::vector<uint8_t>> seconds;
    {
        DiskFileIO io;
        AVIEnc enc(io);
        // At 3 fps, one second of audio belongs after every third video entry.
        ASSERT_EQ(enc.Open(path, test::Mjpeg(320, 240), {}, 3, test::Pcm16Mono()), 0);
        for (std::size_t i = 0; i < std::size(frameSizes); ++i) {
            std::vector<uint8_t> frame = PatternBytes(frameSizes[i], static_cast<uint8_t>(i));
            ASSERT_EQ(enc.WriteVideo(frame.data(), frameSizes[i]), 0);
            // (size + 3) / 4 * 4 rounds up, so 1001 becomes 1004 and 3 becomes 4. The added bytes
            // are zero, as the writer pads them.
            frame.resize((frameSizes[i] + 3) / 4 * 4, 0);
            frames.push_back(frame);
            // The repeat after frame 1 makes the reader return frame 1 twice, for 7 frames in all.
            if (i == 1) {
                ASSERT_EQ(enc.WriteDummyVideo(), 0);
                frames.push_back(frame);
            }
            // frames.size() counts the repeat too. Sizes 3 and 6 are reached after i = 1 and i =
            // 4, so two seconds of audio are written.
            if (frames.size() % 3 == 0) {
                seconds.push_back(PatternBytes(32320, static_cast<uint8_t>(50 + i)));
                ASSERT_EQ(enc.WriteAudio(seconds.back().data(), 32320), 0);
            }
        }
        ASSERT_EQ(enc.Finish(), 0);
        ASSERT_EQ(enc.Close(), 0);
    }

    DiskFileIO io;
    AVIDec dec(io);
    // The reader is used only through the MediaDecoderInstance interface.
    MediaDecoderInstance& reader = dec;
    ASSERT_EQ(reader.Open(path, true), 0);
    ASSERT_NE(reader.GetVideoFormat(), nullptr);
    EXPECT_EQ(reader.GetVideoFormat()->formatId, kVideoFormatMjpeg);
    EXPECT_EQ(reader.GetVideoFormat()->width, 320u);
    EXPECT_EQ(reader.GetVideoFormat()->height, 240u);
    ASSERT_NE(reader.GetAudioFormat(), nullptr);
    // Format id 3 is the one the stream-figures test maps to 16-bit mono.
    EXPECT_EQ(reader.GetAudioFormat()->formatId, 3u);
    EXPECT_EQ(reader.GetAudioFormat()->sampleRate, 16160u);
    EXPECT_EQ(reader.GetFrameRate(), 3u);
    // The total includes the repeated entry.
    EXPECT_EQ(reader.GetTotalFrames(), frames.size());

    VideoFrameRecord* record = nullptr;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(reader.ReadVideo(&record, 0));
        EXPECT_EQ(std::vector<uint8_t>(record->Data(), record->Data() + record->dataSize), frames[i]);
    }
    // Once all seven frames are read, ReadVideo reports the end by returning false.
    EXPECT_FALSE(reader.ReadVideo(&record, 0));
    reader.ReleaseVideo(record);
    std::unique_ptr<AudioFrameRecord> audio;
    for (const std::vector<uint8_t>& second : seconds) {
        ASSERT_TRUE(reader.ReadAudio(audio));
        EXPECT_EQ(std::vector<uint8_t>(audio->data.begin(), audio->data.begin() + audio->dataSize), second);
    }
    EXPECT_FALSE(reader.ReadAudio(audio));
    reader.Close();
}
#endif

#if defined(QRN_WRITER_TESTS_HAVE_YQAVICODEC)
// The trailing chunks appended behind the RIFF come back through the file codec.
TEST(AVIEncReadBackTest, TrailingChunksComeBackThroughTheFileCodec) {
    test::TempDir dir;
    const std::string path = dir.File("side.avi");
    const std::vector<uint8_t> gps = PatternBytes(64, 1), gsr = PatternBytes(80, 2), iq = PatternBytes(48, 3);
    // The first four bytes are 80 in little-endian, the size of gsr, followed by three more bytes.
    // This fills the 7-byte header that ReadGSensorData returns.
    const std::vector<uint8_t> gsrh = {80, 0, 0, 0, 9, 8, 7}, iqdh = PatternBytes(12, 4),
                               yqh = PatternBytes(36, 5);
    const std::vector<uint8_t> frame = PatternBytes(400, 6);
    {
        DiskFileIO io;
        AVIEnc enc(io);
        ASSERT_EQ(enc.Open(path, test::Mjpeg(), {}, 30, test::Pcm16Mono()), 0);
        ASSERT_EQ(enc.WriteVideo(frame.data(), 400), 0);
        ASSERT_EQ(enc.Finish(), 0);
        // Each tag is appended in this order behind the RIFF, and each one is read back separately
        // below.
        const std::pair<const char*, const std::vector<uint8_t>*> chunks[] = {
            {"gps1", &gps}, {"gsrh", &gsrh}, {"gsr1", &gsr}, {"iqdh", &iqdh}, {"iqd1", &iq}, {"yqh1", &yqh}};
        for (const auto& [tag, data] : chunks) {
            ASSERT_EQ(enc.AppendChunk(tag, data->data(), static_cast<uint32_t>(data->size())), 0) << tag;
        }
        ASSERT_EQ(enc.Close(), 0);
    }

    YQAVICodec codec;
    MediaDecoderInstance& reader = codec;
    // The same codec object is viewed through its side-data interface.
    YQAVICodecInstance& side = codec;
    ASSERT_EQ(reader.Open(path, true), 0);
    EXPECT_EQ(side.ReadGpsData(), gps);
    // ReadGSensorData fills this array with the gsrh chunk and returns the gsr1 data.
    std::array<uint8_t, 7> gsensorHeader{};
    EXPECT_EQ(side.ReadGSensorData(&gsensorHeader), gsr);
    EXPECT_EQ(std::vector<uint8_t>(gsensorHeader.begin(), gsensorHeader.end()), gsrh);
    std::array<uint8_t, 12> iqHeader{};
    EXPECT_EQ(side.ReadIqData(&iqHeader), iq);
    EXPECT_EQ(std::vector<uint8_t>(iqHeader.begin(), iqHeader.end()), iqdh);
    EXPECT_EQ(side.ReadHeader(), yqh);
    reader.Close();
}
#endif

}  // namespace
}  // namespace qrn
