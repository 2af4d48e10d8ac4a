/*
 * Checks where the reader's SeekVideo lands in a file-form recording and how reading continues
 * afterwards. Each SeekCase builds movie data from a layout text and opens it. It then moves the
 * reading position and seeks. Finally it compares the returned frame, the captured trace lines,
 * the next two frames' numbers and timestamps, and the next audio chunk. A second test covers
 * recordings with no index, an empty index or zero total frames, expecting -1 or 0 and reading
 * back from frame 0.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "base/Trace.h"

namespace qrn {
namespace {

using test::AviSpec;

// Movie data from a layout text: "30v" thirty "00dc" frames, "30b" thirty "00db" frames,
// "a" one audio chunk, "x" a chunk of another kind. Frames and audio chunks are numbered
// in order.
std::vector<test::Chunk> Layout(const std::string& text) {
    std::vector<test::Chunk> chunks;
    std::istringstream tokens(text);
    std::string token;
    uint32_t frame = 0, audio = 0;
    // "10b 5v" gives "00db" frames 0-9, then "00dc" frames 10-14. A count prefix goes through
    // stoi, so a non-numeric prefix throws. Any last letter other than v, b or a yields an 8-byte
    // zero "JUNK" chunk.
    while (tokens >> token) {
        const char kind = token.back();
        const int count = token.size() > 1 ? std::stoi(token.substr(0, token.size() - 1)) : 1;
        for (int i = 0; i < count; ++i) {
            if (kind == 'v' || kind == 'b')
                chunks.push_back({kind == 'v' ? "00dc" : "00db", test::FrameData(frame++, 16)});
            else if (kind == 'a')
                chunks.push_back({"01wb", test::AudioData(audio++, 20)});
            else
                chunks.push_back({"JUNK", test::Bytes(8, 0)});
        }
    }
    return chunks;
}

// result is both the frame SeekVideo returns and the number the next frame read must carry.
// videoScale defaults to 1, so only one case sets it.
struct SeekCase {
    const char* what;
    uint32_t fps;
    const char* layout;
    uint32_t target;
    int64_t result;
    uint32_t shownFrames;               // frames before the one read next, dummy frames included
    std::optional<uint32_t> nextAudio;  // number of the audio chunk read next, none at the end
    int64_t nextAudioTimestamp;
    std::vector<std::string> traces;
    uint32_t videoScale = 1;
};

void PrintTo(const SeekCase& c, std::ostream* out) {
    *out << c.what;
}

// One second in the reader's timestamp units: audio chunk s is expected at s * kSecond.
constexpr int64_t kSecond = 1000000000;

class SeekVideoTest : public test::FileRecordingTest, public testing::WithParamInterface<SeekCase> {};

TEST_P(SeekVideoTest, LandsOnTheFirstFrameOfASecond) {
    const SeekCase& c = GetParam();
    AviSpec spec;
    spec.fps = c.fps;
    spec.videoScale = c.videoScale;
    spec.movie = Layout(c.layout);
    ASSERT_EQ(OpenSpec(spec), 0);
    // A seek starts from a clean state whatever was read before.
    std::unique_ptr<AudioFrameRecord> audio;
    ASSERT_TRUE(Reader().SkipVideo(5));
    ASSERT_TRUE(Reader().ReadAudio(audio));

    TraceCapture traces;
    ASSERT_EQ(Reader().SeekVideo(c.target), c.result);
    // Trace lines are compared as exact text, trailing spaces and newlines included.
    EXPECT_EQ(traces.Texts(), c.traces);
    EXPECT_EQ(Reader().GetFrameNumber(), c.result);

    VideoFrameRecord* record = nullptr;
    ASSERT_TRUE(Reader().ReadNextVideo(&record));
    EXPECT_EQ(test::NumberIn(record->Data()), c.result);
    EXPECT_EQ(record->frameNumber, c.result);
    const int64_t duration = Reader().GetFrameDuration();
    // shownFrames includes dummy frames: in the 10 fps case, frame 43 is stamped at 50 durations,
    // which is 43 plus the 7 dummy frames in its trace.
    EXPECT_EQ(record->timestamp, c.shownFrames * duration);
    ASSERT_TRUE(Reader().ReadNextVideo(&record));
    EXPECT_EQ(record->timestamp, (c.shownFrames + 1) * duration);
    Reader().ReleaseVideo(record);

    // ReadAudio must succeed exactly when the case names a next audio chunk; layouts ending in
    // frames expect false.
    ASSERT_EQ(Reader().ReadAudio(audio), c.nextAudio.has_value());
    if (c.nextAudio) {
        EXPECT_EQ(test::NumberIn(audio->data.data()), 0xA0000000u + *c.nextAudio);
        EXPECT_EQ(audio->timestamp, c.nextAudioTimestamp);
    }
}

// Expected for the case "10v a 50v" at 10 fps with target 12, which lands on 12 + 31 = 43.
const std::string kTime5 =
    "AVIDec::SeekVideo - audio data does not match video data, video frames 43, time 5 , audio count 1 \n";

// Test names come from the index because `what` contains spaces. In "another tag in the index",
// index 31 is the "x" chunk, after frames 0-29 and audio 0. In "more audio than seconds", 5 frames
// per audio chunk push frame 10 to 20 durations.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeekVideoTest,
    testing::Values(
        SeekCase{"middle of the second second", 30, "30v a 30v a 30v a", 45, 30, 30, 1, kSecond, {}},
        SeekCase{"frame 0", 30, "30v a 30v a 30v a", 0, 0, 0, 0, 0, {}},
        SeekCase{
            "first frame of a second, 00db frames", 30, "30b a 30b a 30b a", 60, 60, 60, 2, 2 * kSecond, {}},
        SeekCase{"last second has no audio after it", 30, "30v a 30v a 30v", 70, 60, 60, std::nullopt, 0, {}},
        SeekCase{"no audio within 31 frames: target + 31, dummy frames",
                 10,
                 "10v a 50v",
                 12,
                 43,
                 50,
                 std::nullopt,
                 0,
                 {"AVIDec::SeekVideo - Add dummy frames 7 \n", kTime5,
                  "AVIDec::SeekVideo - update audio from 1 to 5 \n"}},
        SeekCase{"more audio than seconds: dummy frames again",
                 10,
                 "5v a 5v a 5v a 5v a 5v a 5v a",
                 12,
                 10,
                 20,
                 2,
                 2 * kSecond,
                 {"AVIDec::SeekVideo - audio data does not match video data, video frames 10, time 1 , audio "
                  "count "
                  "2 \n",
                  "AVIDec::SeekVideo - Add dummy frames 10 again \n"}},
        SeekCase{"another tag in the index",
                 30,
                 "30v a x 30v a",
                 45,
                 30,
                 30,
                 1,
                 kSecond,
                 {"AVIDec::SeekVideo data error index 31 \n"}},
        SeekCase{"a stream scale of 0", 10, "10v a 10v a", 12, 10, 10, 1, kSecond, {}, 0}),
    [](const testing::TestParamInfo<SeekCase>& info) { return "Case" + std::to_string(info.index); });

using SeekWithoutIndexTest = test::FileRecordingTest;

TEST_F(SeekWithoutIndexTest, NoIndexOrNoFramesFailsAndAnEmptyIndexGivesZero) {
    struct Case {
        const char* what;
        AviSpec::Index index;
        std::optional<uint32_t> totalFrames;
        int64_t result;
    };
    // "total frames 0" keeps the index but writes 0 into avih; "empty index" writes an idx1 with
    // no entries.
    const Case cases[] = {
        {"no index", AviSpec::Index::None, std::nullopt, -1},
        {"total frames 0", AviSpec::Index::Inside, 0, -1},
        {"empty index", AviSpec::Index::Empty, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AviSpec spec;
        spec.movie = Layout("10v a 10v a");
        spec.index = c.index;
        spec.totalFrames = c.totalFrames;
        // The same codec is reused for every case, so each case must Close it before the next
        // Open.
        ASSERT_EQ(OpenSpec(spec), 0);
        ASSERT_TRUE(Reader().SkipVideo(3));
        EXPECT_EQ(Reader().SeekVideo(12), c.result);
        EXPECT_EQ(Reader().GetFrameNumber(), 0u);
        // The reading position went back to the start.
        VideoFrameRecord* record = nullptr;
        ASSERT_TRUE(Reader().ReadNextVideo(&record));
        EXPECT_EQ(test::NumberIn(record->Data()), 0u);
        Reader().ReleaseVideo(record);
        Reader().Close();
    }
}

}  // namespace
}  // namespace qrn
