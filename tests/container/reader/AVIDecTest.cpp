/*
 * Tests the AVI reader on files built by test::BuildAvi from an AviSpec, opened through the
 * fixture's OpenSpec or OpenBytes and read back through Reader(). Most cases start from a
 * three-second, 10 fps recording of 30 frames and 3 audio chunks, then change one field or damage
 * the built bytes. The checks cover the formats taken from stream headers, which files open, and
 * reading and skipping frames and audio with the index inside the RIFF, after it or absent. They
 * also cover trimming chunks to record sizes, and damaged structures, where reading must end
 * rather than crash or loop. Messages are checked through TraceCapture and the captured error
 * stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "base/Trace.h"

namespace qrn {
namespace {

using test::AviSpec;
using test::Bytes;

// Defaults to an index inside the RIFF, and callers pass another placement to read the same movie
// another way. With fps 10 a frame lasts 100000000 units and the 30 frames span 3000000000, so one
// second is 1000000000 units.
AviSpec ThreeSeconds(AviSpec::Index index = AviSpec::Index::Inside) {
    AviSpec spec;
    spec.fps = 10;
    spec.movie = test::Interleaved(10, 3, 24, 40, 4);  // every fourth frame is "00db"
    spec.index = index;
    return spec;
}

// Replaces the first occurrence of a four-character text in the file.
void ReplaceTag(Bytes& bytes, const char* from, const char* to) {
    // Only the first match is changed and the search stops there; a missing tag is recorded as a
    // test failure and leaves the bytes unchanged.
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], from, 4) == 0) {
            std::memcpy(&bytes[i], to, 4);
            return;
        }
    }
    ADD_FAILURE() << from << " not found";
}

using ReaderTest = test::FileRecordingTest;

TEST_F(ReaderTest, FormatIdsComeFromTheStreamHeaders) {
    struct Case {
        const char* what;
        std::string handler;
        uint16_t bitCount;
        bool audio;
        uint16_t waveTag, channels, bits;
        uint32_t videoId, bytesPerLine, audioId;  // audioId 0: GetAudioFormat is null
    };
    // Video: MJPG gives id 16 with bytesPerLine 0. With no handler, 24- and 15-bit pictures give
    // ids 7 and 3 and a line length of width times bytes per pixel (64 x 3 = 192, 64 x 2 = 128);
    // 32 bits and other codecs give 0. Audio: IMA ADPCM (tag 17) at 4 bits gives the channel count
    // as its id, at 8 bits gives 3 and at 16 bits gives none. Tag 1 mono 16-bit gives 3, tag 2
    // stereo 8-bit gives 2, and tag 85 gives none.
    const Case cases[] = {
        {"MJPEG, mono 4-bit IMA ADPCM", "MJPG", 24, true, 17, 1, 4, 16, 0, 1},
        {"stereo 4-bit IMA ADPCM", "MJPG", 24, true, 17, 2, 4, 16, 0, 2},
        {"mono 8-bit IMA ADPCM", "MJPG", 24, true, 17, 1, 8, 16, 0, 3},
        {"16-bit IMA ADPCM is not played", "MJPG", 24, true, 17, 1, 16, 16, 0, 0},
        {"mono 16-bit PCM", "MJPG", 24, true, 1, 1, 16, 16, 0, 3},
        {"stereo 8-bit, format tag 2", "MJPG", 24, true, 2, 2, 8, 16, 0, 2},
        {"another audio codec", "MJPG", 24, true, 85, 1, 16, 16, 0, 0},
        {"no audio stream", "MJPG", 24, false, 17, 1, 4, 16, 0, 0},
        {"no handler, 24 bits: BGR", "", 24, true, 17, 1, 4, 7, 64 * 3, 1},
        {"no handler, 15 bits: RGB 5:5:5", "", 15, true, 17, 1, 4, 3, 64 * 2, 1},
        {"no handler, 32 bits", "", 32, true, 17, 1, 4, 0, 0, 1},
        {"another video codec", "XVID", 24, true, 17, 1, 4, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AviSpec spec = ThreeSeconds();
        spec.handler = c.handler;
        spec.bitCount = c.bitCount;
        spec.audio = c.audio;
        spec.waveTag = c.waveTag;
        spec.channels = c.channels;
        spec.bitsPerSample = c.bits;
        spec.sampleRate = 11025;
        ASSERT_EQ(OpenSpec(spec), 0);
        const VideoFormat* video = Reader().GetVideoFormat();
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->formatId, c.videoId);
        EXPECT_EQ(video->width, 64u);
        EXPECT_EQ(video->height, 48u);
        EXPECT_EQ(video->bytesPerLine, c.bytesPerLine);
        const AudioFormat* audio = Reader().GetAudioFormat();
        if (c.audioId == 0) {
            EXPECT_EQ(audio, nullptr);
        } else {
            ASSERT_NE(audio, nullptr);
            EXPECT_EQ(audio->formatId, c.audioId);
            EXPECT_EQ(audio->sampleRate, 11025u);
        }
        // GetWaveFormat is expected to be non-null even without an audio stream, but its fields
        // are compared only when the spec has audio.
        const WaveFormat* wave = Reader().GetWaveFormat();
        ASSERT_NE(wave, nullptr);
        if (c.audio) {
            EXPECT_EQ(wave->formatTag, c.waveTag);
            EXPECT_EQ(wave->channels, c.channels);
            EXPECT_EQ(wave->bitsPerSample, c.bits);
            EXPECT_EQ(wave->samplesPerSecond, 11025u);
        }
        // Timing comes from the 10 fps header whatever the formats: 100000000 units per frame and
        // 30 frames in all.
        EXPECT_EQ(Reader().GetFrameRate(), 10u);
        EXPECT_EQ(Reader().GetFrameDuration(), 100000000);
        EXPECT_EQ(Reader().GetTotalFrames(), 30u);
        // Closing before the next case lets Reader() be opened again within the same test.
        Reader().Close();
    }
}

TEST_F(ReaderTest, OpenChecksTheRiffHeaderAndRefusesWhatCannotBePlayed) {
    struct Case {
        const char* what;
        std::function<void(AviSpec&)> change;
        std::function<void(Bytes&)> damage;
        bool parse;
        bool opens;
        const char* trace;  // expected trace, or null
    };
    const char* noMovie = "AVIDec::avi_open_read - no movi chunk";
    // With parse false only the header is checked, so a file without a movi list still opens; with
    // parsing, the same file is refused with the no-movi trace. An 11-byte file is one byte short
    // of the 12-byte RIFF header. The 4096 limit is inclusive on both sides, and the trace shows a
    // height of 0x80000000 as the unsigned 2147483648.
    const Case cases[] = {
        {"an AVI file", nullptr, nullptr, true, true, nullptr},
        {"form AVIX", [](AviSpec& s) { s.form = "AVIX"; }, nullptr, true, true, nullptr},
        {"another RIFF form", [](AviSpec& s) { s.form = "WAVE"; }, nullptr, true, false, nullptr},
        {"not RIFF", nullptr, [](Bytes& b) { std::memcpy(b.data(), "RIFX", 4); }, false, false, nullptr},
        {"shorter than a RIFF header", nullptr, [](Bytes& b) { b.resize(11); }, false, false, nullptr},
        {"no movie data list", nullptr, [](Bytes& b) { ReplaceTag(b, "movi", "movx"); }, true, false,
         noMovie},
        {"no movie data list, header check only", nullptr, [](Bytes& b) { ReplaceTag(b, "movi", "movx"); },
         false, true, nullptr},
        {"picture wider than 4096", [](AviSpec& s) { s.width = 4097; }, nullptr, true, false,
         "AVIDec::avi_open_read - picture 4097 x 48 is larger than 4096 x 4096 \n"},
        {"picture taller than 4096", [](AviSpec& s) { s.height = 0x80000000u; }, nullptr, true, false,
         "AVIDec::avi_open_read - picture 64 x 2147483648 is larger than 4096 x 4096 \n"},
        {"picture of 4096 x 4096", [](AviSpec& s) { s.width = s.height = 4096; }, nullptr, true, true,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AviSpec spec = ThreeSeconds();
        if (c.change) c.change(spec);
        Bytes bytes = test::BuildAvi(spec);
        if (c.damage) c.damage(bytes);
        TraceCapture traces;
        // OpenBytes returns 0 on success, and IsOpen must agree with it, so a refused file leaves
        // the reader closed.
        EXPECT_EQ(OpenBytes(bytes, c.parse) == 0, c.opens);
        EXPECT_EQ(Reader().IsOpen(), c.opens);
        // Cases without an expected trace do not look at traces at all.
        if (c.trace != nullptr) {
            EXPECT_TRUE(traces.Contains(c.trace));
        }
        Reader().Close();
    }
}

TEST_F(ReaderTest, AnUnopenableFileIsReportedOnTheErrorStream) {
    const std::string path = m_dir.File("missing.avi");
    testing::internal::CaptureStderr();
    // A missing file makes Open return nonzero and write the path with the system's error text to
    // stderr. find is used so that other text around that line does not matter.
    EXPECT_NE(Reader().Open(path, true), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("open " + path + ": No such file or directory\n"), std::string::npos) << err;
    EXPECT_FALSE(Reader().IsOpen());
}

TEST_F(ReaderTest, AClosedReaderAnswersZeroOrNothing) {
    std::unique_ptr<AudioFrameRecord> audio;
    std::unique_ptr<ChunkRecord> chunk;
    // Round 0 checks a reader that was never opened. The end of each round opens, reads one frame
    // and closes, so round 1 checks that Close brings every query back to the same zero answers.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "never opened" : "closed after reading");
        EXPECT_FALSE(Reader().IsOpen());
        EXPECT_EQ(Reader().GetVideoFormat(), nullptr);
        EXPECT_EQ(Reader().GetAudioFormat(), nullptr);
        EXPECT_EQ(Reader().GetWaveFormat(), nullptr);
        EXPECT_EQ(Reader().GetFrameDuration(), 0);
        EXPECT_EQ(Reader().GetFrameRate(), 0u);
        EXPECT_EQ(Reader().GetTotalFrames(), 0u);
        EXPECT_EQ(Reader().GetPosition(), 0);
        EXPECT_EQ(Reader().GetFrameNumber(), 0u);
        // Seeking and skipping fail instead of moving a closed reader.
        EXPECT_EQ(Reader().SeekVideo(10), -1);
        EXPECT_FALSE(Reader().SkipVideo(1));
        EXPECT_FALSE(Reader().SkipAudio());
        EXPECT_FALSE(Reader().ReadAudio(audio));
        EXPECT_FALSE(Reader().ReadChunk(chunk));
        VideoFrameRecord* frame = nullptr;
        EXPECT_FALSE(Reader().ReadNextVideo(&frame));
        // A failed read leaves the caller's pointer null, so there is nothing to release.
        EXPECT_EQ(frame, nullptr);
        // m_codec holds no header while the reader is closed.
        EXPECT_TRUE(m_codec.ReadHeader().empty());

        ASSERT_EQ(OpenSpec(ThreeSeconds()), 0);
        ASSERT_TRUE(Reader().ReadNextVideo(&frame));
        // The frame record is handed back to the reader before Close.
        Reader().ReleaseVideo(frame);
        Reader().Close();
    }
}

// Each test below runs once for every index placement listed in INSTANTIATE_TEST_SUITE_P.
class ReaderByIndexTest : public test::FileRecordingTest,
                          public testing::WithParamInterface<AviSpec::Index> {};

// The same recording read through the index inside the RIFF, through one written just after
// it, and by walking the movie data without an index.
TEST_P(ReaderByIndexTest, ReadsEveryFrameAndAudioChunkInOrder) {
    const AviSpec spec = ThreeSeconds(GetParam());
    ASSERT_EQ(OpenSpec(spec), 0);
    std::vector<const test::Chunk*> frames, sounds;
    // Chunks tagged 01wb are the audio, and every other tag counts as a video frame, in movie
    // order.
    for (const test::Chunk& c : spec.movie) (c.tag == "01wb" ? sounds : frames).push_back(&c);

    VideoFrameRecord* record = nullptr;
    for (uint32_t n = 0; n < frames.size(); ++n) {
        SCOPED_TRACE(n);
        // The first call creates the record, the others reuse it.
        ASSERT_TRUE(n == 0 ? Reader().ReadNextVideo(&record) : Reader().ReadVideoInto(record, 0));
        // Each frame arrives whole because the record holds a full 24-bit 64 x 48 picture of 9216
        // bytes. frameNumber is zero-based, while GetFrameNumber already counts the frame just
        // read.
        ASSERT_EQ(record->dataSize, frames[n]->data.size());
        EXPECT_EQ(Bytes(record->Data(), record->Data() + record->dataSize), frames[n]->data);
        EXPECT_EQ(record->frameNumber, n);
        // Frame n is stamped n x 100000000, the 10 fps frame duration.
        EXPECT_EQ(record->timestamp, static_cast<int64_t>(n) * 100000000);
        EXPECT_EQ(Reader().GetFrameNumber(), n + 1);
    }
    // After all 30 frames the position is 30 x 100000000.
    EXPECT_EQ(Reader().GetPosition(), 3000000000);
    EXPECT_EQ(record->Capacity(), 64u * 48 * 3);
    EXPECT_FALSE(Reader().ReadVideoInto(record, 0)) << "past the last frame";
    Reader().ReleaseVideo(record);

    std::unique_ptr<AudioFrameRecord> audio;
    for (uint32_t s = 0; s < sounds.size(); ++s) {
        SCOPED_TRACE(s);
        // Audio is read independently of the video position, and chunk s is stamped at s whole
        // seconds of 1000000000 units.
        ASSERT_TRUE(Reader().ReadAudio(audio));
        EXPECT_EQ(Bytes(audio->data.begin(), audio->data.begin() + audio->dataSize), sounds[s]->data);
        EXPECT_EQ(audio->timestamp, static_cast<int64_t>(s) * 1000000000);
        EXPECT_EQ(audio->formatId, 1u);
        EXPECT_EQ(audio->sampleRate, 8000u);
    }
    EXPECT_FALSE(Reader().ReadAudio(audio)) << "past the last audio chunk";

    // The sequential walk gives every chunk in file order.
    ASSERT_EQ(Reader().Open(m_path, true), 0);
    std::unique_ptr<ChunkRecord> chunk;
    for (const test::Chunk& c : spec.movie) {
        ASSERT_TRUE(Reader().ReadChunk(chunk));
        // The chunk tag is its four characters read as a little-endian 32-bit number, as they are
        // stored in the file.
        EXPECT_EQ(chunk->tag, GetLE32(reinterpret_cast<const uint8_t*>(c.tag.data())));
        EXPECT_EQ(Bytes(chunk->data.begin(), chunk->data.begin() + chunk->size), c.data);
    }
    EXPECT_FALSE(Reader().ReadChunk(chunk));
    // The walk counts video chunks as it passes them, so it ends with the frame number equal to
    // the number of frames.
    EXPECT_EQ(Reader().GetFrameNumber(), frames.size());
}

TEST_P(ReaderByIndexTest, SkipsFramesAndAudioChunks) {
    ASSERT_EQ(OpenSpec(ThreeSeconds(GetParam())), 0);
    VideoFrameRecord* record = nullptr;
    // From the start, reading with 3 gives frame 3 and leaves the reader at frame 4. SkipVideo(2)
    // then moves it to 6, and reading with 0 gives frame 6 at 600000000. Skipping 30 from frame 7
    // fails because only 23 frames remain.
    ASSERT_TRUE(Reader().ReadVideo(&record, 3));
    EXPECT_EQ(test::NumberIn(record->Data()), 3u);
    EXPECT_EQ(record->frameNumber, 3u);
    ASSERT_TRUE(Reader().SkipVideo(2));
    ASSERT_TRUE(Reader().ReadVideo(&record, 0));
    EXPECT_EQ(test::NumberIn(record->Data()), 6u);
    EXPECT_EQ(record->timestamp, 600000000);
    EXPECT_FALSE(Reader().SkipVideo(30)) << "runs past the end";
    Reader().ReleaseVideo(record);

    // SkipAudio passes over the first audio chunk, so the next read gives the second one, stamped
    // at one second.
    ASSERT_TRUE(Reader().SkipAudio());
    std::unique_ptr<AudioFrameRecord> audio;
    ASSERT_TRUE(Reader().ReadAudio(audio));
    EXPECT_EQ(test::NumberIn(audio->data.data()), 0xA0000001u);
    EXPECT_EQ(audio->timestamp, 1000000000);
}

// A frame larger than the record's buffer is cut to it, and the next frame is the right one.
TEST_P(ReaderByIndexTest, ChunksLargerThanTheRecordAreCutToIt) {
    AviSpec spec = ThreeSeconds(GetParam());
    spec.width = 4;
    spec.height = 4;  // 48-byte frame buffers
    // Frames of 100 bytes meet a 48-byte record (4 x 4 x 3), so every frame has to be cut.
    spec.movie = test::Interleaved(10, 2, 100, 40);
    ASSERT_EQ(OpenSpec(spec), 0);
    TraceCapture traces;
    VideoFrameRecord* record = nullptr;
    for (uint32_t n = 0; n < 20; ++n) {
        ASSERT_TRUE(Reader().ReadNextVideo(&record)) << n;
        EXPECT_EQ(record->dataSize, 48u);
        // The record keeps the first 48 bytes of frame n and the reader still moves on to frame n
        // + 1, so the rest of each cut chunk is passed over.
        EXPECT_EQ(Bytes(record->Data(), record->Data() + 48), Bytes(test::FrameData(n, 48))) << n;
    }
    EXPECT_TRUE(traces.Contains("AVIDec::ReadVideo - chunk of 100 bytes cut to the record's 48 bytes \n"));
    Reader().ReleaseVideo(record);

    // ReadAudioInto fills a fixed record: the first audio chunk of 40 bytes keeps only its first
    // 10, and dataSize reports 10.
    AudioFrameRecord small(10);
    ASSERT_TRUE(Reader().ReadAudioInto(&small));
    EXPECT_EQ(small.dataSize, 10u);
    EXPECT_EQ(Bytes(small.data.begin(), small.data.end()), Bytes(test::AudioData(0, 10)));
    EXPECT_TRUE(traces.Contains("AVIDec::ReadAudioInto - chunk of 40 bytes cut to the record's 10 bytes \n"));
    // ReadAudio grows a record that is too small.
    std::unique_ptr<AudioFrameRecord> grown = std::make_unique<AudioFrameRecord>(10);
    // dataSize 41 shows that the whole second audio chunk was kept, even though the record started
    // at 10 bytes.
    ASSERT_TRUE(Reader().ReadAudio(grown));
    EXPECT_EQ(grown->dataSize, 41u);
    EXPECT_EQ(Bytes(grown->data.begin(), grown->data.begin() + 41), test::AudioData(1, 41));
}

INSTANTIATE_TEST_SUITE_P(IndexPlacements, ReaderByIndexTest,
                         testing::Values(AviSpec::Index::Inside, AviSpec::Index::AfterRiff,
                                         AviSpec::Index::None),
                         [](const testing::TestParamInfo<AviSpec::Index>& info) {
                             // The generator names each instance after its index placement;
                             // Index::None reaches NoIndex through the default branch.
                             switch (info.param) {
                                 case AviSpec::Index::Inside:
                                     return std::string("IndexInRiff");
                                 case AviSpec::Index::AfterRiff:
                                     return std::string("IndexAfterRiff");
                                 default:
                                     return std::string("NoIndex");
                             }
                         });

TEST_F(ReaderTest, WithoutATotalFrameCountOnlyTheFirstFrameIsRead) {
    AviSpec spec = ThreeSeconds();
    // With a total of 0 in the header and an index of 33 entries, the reader serves only the first
    // frame. A second frame read, any audio read and a seek to frame 0 then all fail.
    spec.totalFrames = 0;
    TraceCapture traces;
    ASSERT_EQ(OpenSpec(spec), 0);
    EXPECT_TRUE(traces.Contains("AVIDec::avi_open_read - totoal frame == 0 index count 33 \n"));
    VideoFrameRecord* record = nullptr;
    ASSERT_TRUE(Reader().ReadNextVideo(&record));
    EXPECT_EQ(test::NumberIn(record->Data()), 0u);
    EXPECT_FALSE(Reader().ReadNextVideo(&record));
    Reader().ReleaseVideo(record);
    std::unique_ptr<AudioFrameRecord> audio;
    EXPECT_FALSE(Reader().ReadAudio(audio));
    EXPECT_EQ(Reader().SeekVideo(0), -1);

    traces.Clear();
    // Without an index, the trace shows a total of 30 from the header and zero index entries.
    ASSERT_EQ(OpenSpec(ThreeSeconds(AviSpec::Index::None)), 0);
    EXPECT_TRUE(traces.Contains("AVIDec::avi_open_read - totoal frame == 30 index count 0 \n"));
}

TEST_F(ReaderTest, IndexEntriesPastTheMovieDataGiveEmptyChunks) {
    struct Case {
        const char* what;
        std::function<void(std::vector<test::IndexEntry>&)> edit;
        bool video;  // the damaged entry is frame 2, else audio chunk 1
    };
    // Index entries 2 and 21 are frame 2 and audio chunk 1 in the three-second layout. The second
    // case sets the offset so the frame ends one byte beyond the last entry's end plus its 8-byte
    // header. With a last entry at 5000 of 40 bytes and a 100-byte frame, offset 4949 ends at
    // 5049, against 5048.
    const Case cases[] = {
        {"frame far past the end", [](auto& e) { e[2].offset = 0xFFFFFFF0u; }, true},
        {"frame ending one byte past the list",
         [](auto& e) { e[2].offset = e.back().offset + e.back().size + 8 - e[2].size + 1; }, true},
        {"frame with a huge size", [](auto& e) { e[2].size = 0xFFFFFFFFu; }, true},
        {"audio chunk past the end", [](auto& e) { e[21].offset = 0x7FFFFFFFu; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AviSpec spec = ThreeSeconds();
        spec.editIndex = c.edit;
        ASSERT_EQ(OpenSpec(spec), 0);
        if (c.video) {
            VideoFrameRecord* record = nullptr;
            // A bad entry still counts as a frame: the read succeeds with no data and frame number
            // 2, and the next read gives frame 3 whole.
            ASSERT_TRUE(Reader().ReadVideo(&record, 2));
            EXPECT_EQ(record->dataSize, 0u);
            EXPECT_EQ(record->frameNumber, 2u);
            ASSERT_TRUE(Reader().ReadNextVideo(&record));
            EXPECT_EQ(test::NumberIn(record->Data()), 3u);
            EXPECT_EQ(record->dataSize, spec.movie[3].data.size());
            Reader().ReleaseVideo(record);
        } else {
            std::unique_ptr<AudioFrameRecord> audio;
            ASSERT_TRUE(Reader().ReadAudio(audio));
            // The second audio read hits the bad entry and gets empty data with chunk 1's
            // timestamp; reading then carries on with the next chunk.
            ASSERT_TRUE(Reader().ReadAudio(audio));
            EXPECT_EQ(audio->dataSize, 0u);
            EXPECT_EQ(audio->timestamp, 1000000000);
            ASSERT_TRUE(Reader().ReadAudio(audio));
            EXPECT_EQ(test::NumberIn(audio->data.data()), 0xA0000002u);
        }
        Reader().Close();
    }
}

TEST_F(ReaderTest, OnlyRecorderStreamDataOf136BytesIsKept) {
    struct Case {
        std::optional<uint32_t> size;
        bool kept;
    };
    const Case cases[] = {{136, true}, {100, false}, {140, false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.value_or(0));
        AviSpec spec = ThreeSeconds();
        // Only a size of exactly 136 makes m_codec keep the stream data, whose first byte is then
        // 100. Sizes 100 and 140 and no size all give null.
        spec.strdSize = c.size;
        ASSERT_EQ(OpenSpec(spec), 0);
        const auto* data = m_codec.GetStreamData();
        ASSERT_EQ(data != nullptr, c.kept);
        if (data != nullptr) {
            EXPECT_EQ((*data)[0], 100);
        }
        // Whatever its size, the walk goes on to the streams after it.
        ASSERT_NE(Reader().GetAudioFormat(), nullptr);
        EXPECT_EQ(Reader().GetAudioFormat()->formatId, 1u);
        Reader().Close();
    }
}

// Movie data continued in an "AVIX" extension: the index covers the first RIFF only, the
// walk without an index reads on into the extension.
TEST_F(ReaderTest, ReadingWithoutAnIndexContinuesIntoExtensions) {
    for (const AviSpec::Index index : {AviSpec::Index::Inside, AviSpec::Index::None}) {
        AviSpec spec = ThreeSeconds(index);
        spec.movie = test::Interleaved(10, 1);
        // Frames 10 to 14 go into the extension and continue the numbering, so reading in order
        // shows whether the reader went on past the first RIFF.
        for (uint32_t n = 10; n < 15; ++n) spec.extensionMovie.push_back({"00dc", test::FrameData(n, 30)});
        ASSERT_EQ(OpenSpec(spec), 0);
        VideoFrameRecord* record = nullptr;
        uint32_t frames = 0;
        // The cap of 100 stops a reader that never reports the end.
        while (frames < 100 && Reader().ReadNextVideo(&record)) {
            EXPECT_EQ(test::NumberIn(record->Data()), frames);
            ++frames;
        }
        EXPECT_EQ(frames, index == AviSpec::Index::None ? 15u : 10u);
        Reader().ReleaseVideo(record);
    }
}

// Damaged and forged structures: the reader opens or refuses as stated, and reading ends.
TEST_F(ReaderTest, DamagedStructuresNeitherCrashNorLoop) {
    struct Case {
        const char* what;
        std::function<Bytes()> build;
        bool opens;
        uint32_t frames;    // frames readable afterwards
        const char* trace;  // the start of an expected trace, or null
    };
    // Builds 64 lists, each called deep, nested one inside another, and puts them inside hdrl in
    // place of an empty JUNK chunk.
    auto nested = [] {
        AviSpec spec = ThreeSeconds();
        Bytes deep = {};
        for (int i = 0; i < 64; ++i) deep = test::List("deep", deep);
        spec.extraHeaderChunks.push_back({"JUNK", {}});  // replaced below: a list inside hdrl
        Bytes bytes = test::BuildAvi(spec);
        // Put the nested lists in place of the empty JUNK chunk, keeping the sizes right.
        const std::size_t at = [&] {
            for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
                if (std::memcmp(&bytes[i], "JUNK", 4) == 0) return i;
            return std::size_t{0};
        }();
        // Copies the bytes before JUNK, then the nested lists, then everything after the JUNK
        // chunk's 8-byte header, since that chunk is empty.
        Bytes out(bytes.begin(), bytes.begin() + at);
        out.insert(out.end(), deep.begin(), deep.end());
        out.insert(out.end(), bytes.begin() + at + 8, bytes.end());
        // The RIFF size at offset 4 and the hdrl list size at offset 16 each grow by the inserted
        // size minus the 8 bytes of the removed JUNK chunk.
        PutLE32(out.data() + 4, GetLE32(out.data() + 4) + deep.size() - 8);
        PutLE32(out.data() + 16, GetLE32(out.data() + 16) + deep.size() - 8);
        return out;
    };
    auto withIndexSize = [](uint32_t size) {
        return [size] {
            Bytes bytes = test::BuildAvi(ThreeSeconds());
            // The 33-entry index of 16 bytes per entry is the last chunk, so its idx1 header is
            // expected exactly 33 x 16 + 8 bytes before the end, and the search walks backward
            // from there.
            for (std::size_t i = bytes.size() - 33 * 16 - 8;; --i) {
                if (std::memcmp(&bytes[i], "idx1", 4) == 0) {
                    // Only the size field changes; the index entries stay as built.
                    PutLE32(&bytes[i + 4], size);
                    break;
                }
            }
            return bytes;
        };
    };
    auto changeMovieSize = [](int64_t delta, AviSpec::Index index) {
        return [delta, index] {
            Bytes bytes = test::BuildAvi(ThreeSeconds(index));
            // The movi list's size is the 4 bytes just in front of its movi type.
            const std::size_t movi = test::MoviFourccAt(bytes);
            PutLE32(&bytes[movi - 4], static_cast<uint32_t>(GetLE32(&bytes[movi - 4]) + delta));
            return bytes;
        };
    };
    // An index of 0x10000000 bytes claims 16777216 entries of 16 bytes, more than the file holds,
    // so it is cut to the 33 present. An index size one short of 33 entries, a RIFF size far
    // beyond the file and a movie list beyond the file all still give 30 frames. A movie list one
    // byte short traces a chunk message and still reads every frame.
    const Case cases[] = {
        {"index claiming 2^28 entries", withIndexSize(0x10000000), true, 30,
         "AVIDec::avi_open_read - index of 16777216 entries cut to 33 by the end of the file \n"},
        {"index size not a multiple of 16", withIndexSize(33 * 16 - 1), true, 30, nullptr},
        {"lists nested 64 deep", nested, true, 30, "AVIDec::avi_open_read - lists nested deeper than 8 at "},
        {"RIFF size beyond the file",
         [] {
             Bytes b = test::BuildAvi(ThreeSeconds());
             PutLE32(b.data() + 4, 0xFFFFFFF0u);
             return b;
         },
         true, 30, nullptr},
        {"movie list beyond the file, no index", changeMovieSize(0x7FFF0000, AviSpec::Index::None), true, 30,
         nullptr},
        {"movie list one byte short, no index", changeMovieSize(-1, AviSpec::Index::None), true, 30,
         "AVIDec - chunk at "},
        {"zero-size unknown chunk before the movie list",
         [] {
             Bytes b = test::BuildAvi(ThreeSeconds());
             // The empty 8-byte chunk goes in just before the movie list's LIST header and the
             // RIFF size grows by 8; the reader then finds no movi chunk and refuses the file.
             const std::size_t list = test::MoviFourccAt(b) - 8;
             Bytes junk = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
             b.insert(b.begin() + static_cast<std::ptrdiff_t>(list), junk.begin(), junk.end());
             PutLE32(b.data() + 4, GetLE32(b.data() + 4) + 8);
             return b;
         },
         false, 0, "AVIDec::avi_open_read - no movi chunk"},
        {"main header of 20 bytes",
         [] {
             Bytes b = test::BuildAvi(ThreeSeconds());
             PutLE32(b.data() + 28, 20);  // avih size: the walk then meets the rest as garbage
             return b;
         },
         true, 30, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceCapture traces;
        EXPECT_EQ(OpenBytes(c.build()) == 0, c.opens);
        // Frames are counted even after a failed open. The caps of 1000 turn an endless read into
        // a failed count instead of a hang.
        uint32_t frames = 0;
        VideoFrameRecord* record = nullptr;
        while (frames < 1000 && Reader().ReadNextVideo(&record)) ++frames;
        Reader().ReleaseVideo(record);
        EXPECT_EQ(frames, c.frames);
        if (c.trace != nullptr) {
            bool traced = false;
            // rfind at position 0 matches only when a trace starts with the expected text, so
            // messages that go on with an offset still match.
            for (const std::string& text : traces.Texts()) traced = traced || text.rfind(c.trace, 0) == 0;
            EXPECT_TRUE(traced) << c.trace;
        }
        std::unique_ptr<ChunkRecord> chunk;
        int chunks = 0;
        while (chunks < 1000 && Reader().ReadChunk(chunk)) ++chunks;
        // The sequential chunk walk must also end by itself on every damaged file.
        EXPECT_LT(chunks, 1000);
        Reader().Close();
    }
}

}  // namespace
}  // namespace qrn
