// The AVI writer: header layout and figures, chunks and index, repeated frames, extensions,
// trailing chunks, and what a failed write leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "TempDir.h"
#include "WriterTestSupport.h"
#include "base/Trace.h"
#include "container/writer/AVIEnc.h"
#include "storage/DiskFileIO.h"

namespace qrn {
namespace {

using test::PatternBytes;
using test::TagAt;
using test::U16At;
using test::U32At;

// 32 = 12 bytes of RIFF header + 12 of the hdrl LIST + 8 of the avih chunk header. Main-header
// fields are read at offsets from here.
constexpr std::size_t kAvih = 32;  // main header data

// at is the offset of the chunk's 8-byte header, and size is its declared data size.
struct Chunk {
    std::size_t at;
    std::string tag;
    uint32_t size;
};

// The chunks laid end to end in [begin, end); the walk must land exactly on `end`.
std::vector<Chunk> ChunksIn(const std::vector<uint8_t>& file, std::size_t begin, std::size_t end) {
    // The walk steps by 8 + size with no even-byte alignment. It relies on the writer's own
    // padding of frames, and audio is left unpadded.
    std::vector<Chunk> chunks;
    std::size_t at = begin;
    while (at + 8 <= end) {
        chunks.push_back({at, TagAt(file, at), U32At(file, at + 4)});
        // A size that overruns end stops the loop, and the check below then fails.
        at += 8 + chunks.back().size;
    }
    EXPECT_EQ(at, end) << "chunks do not end where their list does";
    return chunks;
}

// Every test writes out.avi in its own temporary directory. Bytes() reads back the whole file.
class AVIEncTest : public testing::Test {
protected:
    std::vector<uint8_t> Bytes() { return test::ReadWholeFile(m_path); }

    test::TempDir m_dir;
    std::string m_path = m_dir.File("out.avi");
    DiskFileIO m_io;
};

// Where each list lies for each combination of streams, and the totals that tie them together.
TEST_F(AVIEncTest, HeaderListsLieAtTheirOffsetsForEachStreamCombination) {
    // headerSize is the offset of the movi LIST. With video and audio: the video list at 88 is 8 +
    // 108 long, putting audio at 204; 8 + 84 puts odml at 296; 8 + 16 puts movi at 320.
    struct Case {
        const char* name;
        bool video, audio;
        uint32_t headerSize;
        int videoList, audioList, odmlList;
    };
    const Case cases[] = {
        {"video and audio", true, true, 320, 88, 204, 296},
        {"video only", true, false, 228, 88, -1, 204},
        {"audio only", false, true, 180, -1, 88, -1},
    };
    const std::vector<uint8_t> frame = PatternBytes(1000, 1), sound = PatternBytes(32320, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AVIEnc enc(m_io);
        ASSERT_EQ(enc.Open(m_path, c.video ? test::Mjpeg() : test::kNoVideo, {}, 30,
                           c.audio ? test::Pcm16Mono() : test::kNoAudio),
                  0);
        EXPECT_TRUE(enc.IsOpen());
        if (c.video) {
            ASSERT_EQ(enc.WriteVideo(frame.data(), 1000), 0);
        }
        if (c.audio) {
            ASSERT_EQ(enc.WriteAudio(sound.data(), 32320), 0);
        }
        if (c.video) {
            ASSERT_EQ(enc.WriteVideo(frame.data(), 1000), 0);
        }
        ASSERT_EQ(enc.Finish(), 0);
        ASSERT_EQ(enc.Close(), 0);
        EXPECT_FALSE(enc.IsOpen());
        const std::vector<uint8_t> f = Bytes();

        EXPECT_EQ(TagAt(f, 0), "RIFF");
        EXPECT_EQ(TagAt(f, 8), "AVI ");
        EXPECT_EQ(TagAt(f, 12), "LIST");
        // The hdrl LIST header lies at 12, and its size counts from byte 20 up to headerSize.
        EXPECT_EQ(U32At(f, 16), c.headerSize - 20);
        EXPECT_EQ(TagAt(f, 20), "hdrl");
        EXPECT_EQ(TagAt(f, 24), "avih");
        EXPECT_EQ(U32At(f, 28), 56u);
        EXPECT_EQ(U32At(f, kAvih + 24), (c.video ? 1u : 0u) + (c.audio ? 1u : 0u)) << "streams";
        if (c.videoList >= 0) {
            const std::size_t v = c.videoList;
            EXPECT_EQ(TagAt(f, v), "LIST");
            // 108 = 4 for "strl" + 8 + 48 for strh + 8 + 40 for strf, which puts strf at v + 68.
            EXPECT_EQ(U32At(f, v + 4), 108u);
            EXPECT_EQ(TagAt(f, v + 8), "strl");
            EXPECT_EQ(TagAt(f, v + 12), "strh");
            EXPECT_EQ(U32At(f, v + 16), 48u);
            EXPECT_EQ(TagAt(f, v + 20), "vids");
            EXPECT_EQ(TagAt(f, v + 68), "strf");
            EXPECT_EQ(U32At(f, v + 72), 40u);
        }
        if (c.audioList >= 0) {
            const std::size_t a = c.audioList;
            EXPECT_EQ(TagAt(f, a), "LIST");
            // 84 = 4 + 8 + 48 + 8 + 16, with the wave format taking 16 bytes.
            EXPECT_EQ(U32At(f, a + 4), 84u);
            EXPECT_EQ(TagAt(f, a + 8), "strl");
            EXPECT_EQ(TagAt(f, a + 20), "auds");
            EXPECT_EQ(TagAt(f, a + 68), "strf");
            EXPECT_EQ(U32At(f, a + 72), 16u);
        }
        if (c.odmlList >= 0) {
            const std::size_t o = c.odmlList;
            EXPECT_EQ(TagAt(f, o), "LIST");
            EXPECT_EQ(U32At(f, o + 4), 16u);
            EXPECT_EQ(TagAt(f, o + 8), "odml");
            EXPECT_EQ(TagAt(f, o + 12), "dmlh");
            EXPECT_EQ(U32At(f, o + 16), 4u);
            // Two video frames were written, and the single audio chunk is not counted.
            EXPECT_EQ(U32At(f, o + 20), 2u) << "total frames";
        }
        const std::size_t movi = c.headerSize;
        EXPECT_EQ(TagAt(f, movi), "LIST");
        EXPECT_EQ(TagAt(f, movi + 8), "movi");
        const std::size_t movieEnd = movi + 8 + U32At(f, movi + 4);
        const std::vector<Chunk> chunks = ChunksIn(f, movi + 12, movieEnd);
        ASSERT_EQ(chunks.size(), (c.video ? 2u : 0u) + (c.audio ? 1u : 0u));
        // The first chunk follows the 8-byte LIST header and the "movi" fourcc.
        EXPECT_EQ(chunks.front().at, c.headerSize + 12u) << "first chunk";

        // The index follows the movie list only when there is video; the RIFF ends with it.
        std::size_t riffEnd = movieEnd;
        if (c.video) {
            EXPECT_EQ(TagAt(f, movieEnd), "idx1");
            // idx1 has one 16-byte entry per chunk, audio chunks included.
            EXPECT_EQ(U32At(f, movieEnd + 4), 16u * chunks.size());
            riffEnd = movieEnd + 8 + 16 * chunks.size();
        }
        EXPECT_EQ(8u + U32At(f, 4), riffEnd) << "RIFF size";
        EXPECT_EQ(f.size(), riffEnd);
        // The index flag 0x10 is set only when an index was written, which here means only with
        // video.
        EXPECT_EQ(U32At(f, kAvih + 12), c.video ? 0x10u : 0u) << "index flag";
    }
}

// The figures derived from the frame rate and the audio format.
TEST_F(AVIEncTest, StreamFiguresFollowFrameRateAndAudioFormat) {
    struct Case {
        uint32_t fps, audioId, sampleRate;
        uint32_t microSecPerFrame, maxBytesPerSec;
        uint16_t channels, bits;
        uint32_t audioBlock, audioRate;
    };
    // Microseconds per frame is 1000000 / fps truncated, so 333 gives 3003 and 334 gives 2994.
    // maxBytesPerSec is the audio rate plus 3 × fps / 1000, truncated. For example, 1000 fps gives
    // 8000 + 3 = 8003, and 334 gives 32320 + 1.
    const Case cases[] = {
        {30, 3, 16160, 33333, 32320, 1, 16, 2, 32320},
        {333, 3, 16160, 3003, 32320, 1, 16, 2, 32320},  // (3 x 333) / 1000 still adds nothing
        {334, 3, 16160, 2994, 32321, 1, 16, 2, 32320},
        {25, 4, 44100, 40000, 176400, 2, 16, 4, 176400},
        {1000, 1, 8000, 1000, 8003, 1, 8, 1, 8000},
        {30, 2, 22050, 33333, 44100, 2, 8, 2, 44100},
        {30, 5, 11025, 33333, 22050, 1, 16, 2, 22050},
        {30, 6, 8000, 33333, 32000, 2, 16, 4, 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, audio " << c.audioId << " at " << c.sampleRate);
        AVIEnc enc(m_io);
        // Close without a single frame still writes all the headers, which is all this test reads.
        ASSERT_EQ(enc.Open(m_path, test::Mjpeg(1280, 720), {}, c.fps, {c.audioId, c.sampleRate}), 0);
        ASSERT_EQ(enc.Close(), 0);
        const std::vector<uint8_t> f = Bytes();

        EXPECT_EQ(U32At(f, kAvih + 0), c.microSecPerFrame);
        EXPECT_EQ(U32At(f, kAvih + 4), c.maxBytesPerSec);
        EXPECT_EQ(U32At(f, kAvih + 32), 1280u);
        EXPECT_EQ(U32At(f, kAvih + 36), 720u);
        // Video stream header and bitmap header.
        EXPECT_EQ(TagAt(f, 108 + 4), "MJPG");
        // Rate over scale, 1000000 / 33333, gives back the frame rate.
        EXPECT_EQ(U32At(f, 108 + 20), c.microSecPerFrame) << "video scale";
        EXPECT_EQ(U32At(f, 108 + 24), 1000000u) << "video rate";
        // Video strf data starts at 164 and begins with its own size, 40.
        EXPECT_EQ(U32At(f, 164), 40u);
        EXPECT_EQ(U32At(f, 164 + 4), 1280u);
        EXPECT_EQ(U32At(f, 164 + 8), 720u);
        EXPECT_EQ(U16At(f, 164 + 12), 1u) << "planes";
        EXPECT_EQ(U16At(f, 164 + 14), 24u) << "bit count";
        EXPECT_EQ(TagAt(f, 164 + 16), "MJPG");
        // 24 bits per pixel give 3 bytes per pixel: 3 × 1280 × 720.
        EXPECT_EQ(U32At(f, 164 + 20), 3u * 1280 * 720) << "image size";
        // Audio stream header and wave format.
        EXPECT_EQ(U32At(f, 224 + 4), 0u) << "audio handler";
        EXPECT_EQ(U32At(f, 224 + 20), c.audioBlock) << "audio scale";
        EXPECT_EQ(U32At(f, 224 + 24), c.audioRate) << "audio rate";
        EXPECT_EQ(U32At(f, 224 + 44), c.audioBlock) << "sample size";
        EXPECT_EQ(U16At(f, 280 + 0), 1u) << "PCM";
        EXPECT_EQ(U16At(f, 280 + 2), c.channels);
        EXPECT_EQ(U32At(f, 280 + 4), c.sampleRate);
        EXPECT_EQ(U32At(f, 280 + 8), c.audioRate) << "average bytes per second";
        EXPECT_EQ(U16At(f, 280 + 12), c.audioBlock) << "block align";
        EXPECT_EQ(U16At(f, 280 + 14), c.bits);
    }
}

// Frames are padded to a multiple of 4 with zeros, audio is not padded; the index records
// the padded size and the offset from the "movi" fourcc; the stream lengths count them.
TEST_F(AVIEncTest, ChunksArePaddedIndexedAndCounted) {
    // Zero-size frames are written as empty chunks. The others round up to a multiple of 4, so 1
    // becomes 4 and 1002 becomes 1004.
    const uint32_t frameSizes[] = {1001, 0, 1, 4, 1002, 1003};
    const uint32_t paddedSizes[] = {1004, 0, 4, 4, 1004, 1004};
    // Audio chunks keep their exact size, even the odd-looking 6.
    const uint32_t audioSizes[] = {32320, 6};

    // Even frames go through a VideoFrameRecord and odd ones through a pointer and size. Both
    // forms must lay out the same chunks.
    VideoFrameRecord* record = VideoFrameRecord::Create(test::Mjpeg(64, 48));
    AudioFrameRecord audioRecord(40000);
    AVIEnc enc(m_io);
    ASSERT_EQ(enc.Open(m_path, test::Mjpeg(64, 48), {}, 30, test::Pcm16Mono()), 0);
    std::vector<std::vector<uint8_t>> written;  // chunk data in file order
    for (std::size_t i = 0; i < std::size(frameSizes); ++i) {
        written.push_back(PatternBytes(frameSizes[i], static_cast<uint8_t>(i)));
        if (i % 2 == 0) {  // the record form writes dataSize bytes, not the record's whole buffer
            std::copy(written.back().begin(), written.back().end(), record->Data());
            // 0xEE fills the record past dataSize. Any of those bytes in the file would break the
            // zero-padding check below.
            std::fill(record->Data() + frameSizes[i], record->Data() + record->Capacity(), 0xEE);
            record->dataSize = frameSizes[i];
            ASSERT_EQ(enc.WriteVideo(*record), 0);
        } else {
            ASSERT_EQ(enc.WriteVideo(written.back().data(), frameSizes[i]), 0);
        }
        if (i < std::size(audioSizes)) {
            written.push_back(PatternBytes(audioSizes[i], static_cast<uint8_t>(100 + i)));
            std::copy(written.back().begin(), written.back().end(), audioRecord.data.begin());
            audioRecord.dataSize = audioSizes[i];
            ASSERT_EQ(enc.WriteAudio(audioRecord), 0);
        }
    }
    // A record claiming more than its buffer is refused and leaves no trace in the file.
    record->dataSize = record->Capacity() + 1;
    EXPECT_EQ(enc.WriteVideo(*record), -1);
    audioRecord.dataSize = audioRecord.Capacity() + 1;
    EXPECT_EQ(enc.WriteAudio(audioRecord), -1);
    record->Release();
    ASSERT_EQ(enc.Finish(), 0);
    ASSERT_EQ(enc.Close(), 0);

    const std::vector<uint8_t> f = Bytes();
    // The movi LIST lies at 320, so its data ends at 328 + its size. Chunks begin at 332, after
    // the "movi" fourcc.
    const std::size_t movieEnd = 320 + 8 + U32At(f, 324);
    const std::vector<Chunk> chunks = ChunksIn(f, 332, movieEnd);
    ASSERT_EQ(chunks.size(), written.size());
    ASSERT_EQ(TagAt(f, movieEnd), "idx1");
    ASSERT_EQ(U32At(f, movieEnd + 4), 16u * chunks.size());
    std::size_t frame = 0, audio = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "chunk " << i);
        const Chunk& c = chunks[i];
        const bool isVideo = c.tag == "00db";
        ASSERT_TRUE(isVideo || c.tag == "01wb") << c.tag;
        const uint32_t expected = isVideo ? paddedSizes[frame++] : audioSizes[audio++];
        EXPECT_EQ(c.size, expected);
        const std::vector<uint8_t> data(f.begin() + c.at + 8, f.begin() + c.at + 8 + written[i].size());
        EXPECT_EQ(data, written[i]);
        // Every byte between the written data and the declared size must be zero.
        for (std::size_t pad = written[i].size(); pad < c.size; ++pad) EXPECT_EQ(f[c.at + 8 + pad], 0) << pad;

        const std::size_t entry = movieEnd + 8 + 16 * i;
        EXPECT_EQ(TagAt(f, entry), c.tag);
        EXPECT_EQ(U32At(f, entry + 4), isVideo ? 0x12u : 0u) << "flags";
        // The "movi" fourcc lies at 328, so the first chunk, at 332, has offset 4.
        EXPECT_EQ(U32At(f, entry + 8), c.at - 328) << "offset from the movi fourcc";
        EXPECT_EQ(U32At(f, entry + 12), c.size);
    }
    EXPECT_EQ(U32At(f, kAvih + 16), 6u) << "total frames";
    EXPECT_EQ(U32At(f, 108 + 32), 6u) << "video length";
    // With a block of 2 bytes, 32326 bytes of audio are 16163 samples.
    EXPECT_EQ(U32At(f, 224 + 32), (32320u + 6u) / 2) << "audio length";
    // Offset 316 is the dmlh data of the odml list at 296.
    EXPECT_EQ(U32At(f, 316), 6u) << "OpenDML total frames";
}

// A repeated frame is a second index entry for the same chunk; before any frame there is
// nothing to repeat and nothing changes.
TEST_F(AVIEncTest, DummyVideoRepeatsTheLastFrameInTheIndex) {
    const std::vector<uint8_t> frame = PatternBytes(1001, 3), sound = PatternBytes(32320, 4);
    AVIEnc enc(m_io);
    ASSERT_EQ(enc.Open(m_path, test::Mjpeg(), {}, 30, test::Pcm16Mono()), 0);
    // Before any frame exists there is no chunk to repeat, even when audio was written.
    EXPECT_EQ(enc.WriteDummyVideo(), -1) << "right after Open";
    ASSERT_EQ(enc.WriteAudio(sound.data(), 32320), 0);
    EXPECT_EQ(enc.WriteDummyVideo(), -1) << "after audio only";
    ASSERT_EQ(enc.WriteVideo(frame.data(), 1001), 0);
    ASSERT_EQ(enc.WriteAudio(sound.data(), 32320), 0);
    ASSERT_EQ(enc.WriteDummyVideo(), 0);
    ASSERT_EQ(enc.Finish(), 0);
    ASSERT_EQ(enc.Close(), 0);

    const std::vector<uint8_t> f = Bytes();
    const uint32_t movieSize = U32At(f, 324);
    // The movie data is 4 for "movi", three 8-byte chunk headers, two seconds of audio and one
    // frame padded from 1001 to 1004: 65672 bytes.
    EXPECT_EQ(movieSize, 4u + 3 * 8 + 32320 * 2 + 1004) << "the repeat writes no data";
    const std::size_t index = 328 + movieSize;
    ASSERT_EQ(TagAt(f, index), "idx1");
    ASSERT_EQ(U32At(f, index + 4), 4u * 16);
    // The entries are audio, frame, audio, repeat, so the frame is at +16 and the repeat is at
    // +48.
    const std::size_t frameEntry = index + 8 + 16, repeatEntry = index + 8 + 48;
    EXPECT_EQ(TagAt(f, frameEntry), "00db");
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + repeatEntry, f.begin() + repeatEntry + 16),
              std::vector<uint8_t>(f.begin() + frameEntry, f.begin() + frameEntry + 16));
    EXPECT_EQ(U32At(f, kAvih + 16), 2u) << "total frames";
    EXPECT_EQ(U32At(f, 108 + 32), 2u) << "video length";
    EXPECT_EQ(U32At(f, 316), 2u) << "OpenDML total frames";
    EXPECT_EQ(8u + U32At(f, 4), f.size());
}

// The top-level chunks of a file: tag, size and (for RIFF) form type.
struct TopChunk {
    std::string tag;
    uint32_t size;
    std::string form;
};
// Steps through chunks by their declared sizes from offset 0. When given, offsets collects where
// each chunk starts.
std::vector<TopChunk> TopLevel(const std::vector<uint8_t>& f, std::vector<std::size_t>* offsets = nullptr) {
    std::vector<TopChunk> out;
    for (std::size_t at = 0; at + 8 <= f.size(); at += 8 + U32At(f, at + 4)) {
        out.push_back({TagAt(f, at), U32At(f, at + 4), TagAt(f, at) == "RIFF" ? TagAt(f, at + 8) : ""});
        if (offsets) offsets->push_back(at);
    }
    return out;
}
// Lets EXPECT_EQ compare TopChunk vectors.
bool operator==(const TopChunk& a, const TopChunk& b) {
    return a.tag == b.tag && a.size == b.size && a.form == b.form;
}
// Gives gtest a readable form for failure messages.
void PrintTo(const TopChunk& c, std::ostream* os) {
    *os << c.tag << "/" << c.size << "/" << c.form;
}

// Past the limit the movie data continues in "AVIX" extensions: not indexed, the first RIFF's
// counts stay its own, the OpenDML total counts all; trailing chunks follow the last one.
TEST_F(AVIEncTest, DataPastTheLimitGoesIntoUnindexedExtensions) {
    const std::vector<uint8_t> frame = PatternBytes(1000, 5), sound = PatternBytes(200, 6);
    const std::vector<uint8_t> gps = PatternBytes(64, 7), header = PatternBytes(36, 8);
    // Limit of 4096 bytes of movie data per RIFF.
    AVIEnc enc(m_io, 4096);
    ASSERT_EQ(enc.Open(m_path, test::Mjpeg(), {}, 30, test::Pcm16Mono()), 0);
    // First RIFF: F F A200 F F (movie data 4244 > 4096); extension 1: F F A100 F F (4140);
    // extension 2: F F F F and a repeat (4040).
    const std::string plan =
        "FFAFF"
        "FFaFF"
        "FFFFD";
    // A chunk that carries the total past the limit still goes into the current list, and only the
    // next chunk opens an extension. In the first RIFF, F F A F takes the movi list to 3236; the
    // fifth F reaches 4244.
    for (char step : plan) {
        SCOPED_TRACE(step);
        if (step == 'F') {
            ASSERT_EQ(enc.WriteVideo(frame.data(), 1000), 0);
        }
        if (step == 'A') {
            ASSERT_EQ(enc.WriteAudio(sound.data(), 200), 0);
        }
        if (step == 'a') {
            ASSERT_EQ(enc.WriteAudio(sound.data(), 100), 0);
        }
        if (step == 'D') {
            ASSERT_EQ(enc.WriteDummyVideo(), 0);
        }
    }
    ASSERT_EQ(enc.Finish(), 0);
    ASSERT_EQ(enc.AppendChunk("gps1", gps.data(), 64), 0);
    ASSERT_EQ(enc.AppendChunk("yqh1", header.data(), 36), 0);
    ASSERT_EQ(enc.Close(), 0);

    const std::vector<uint8_t> f = Bytes();
    std::vector<std::size_t> at;
    const std::vector<TopChunk> expected = {
        {"RIFF", 320 + 4244, "AVI "},
        {"RIFF", 4140 + 16, "AVIX"},
        {"RIFF", 4040 + 16, "AVIX"},
        {"gps1", 64, ""},
        {"yqh1", 36, ""},
    };
    ASSERT_EQ(TopLevel(f, &at), expected);

    EXPECT_EQ(U32At(f, 324), 4244u) << "first movie list ends with the first RIFF: no index";
    EXPECT_EQ(U32At(f, kAvih + 12), 0u) << "no index flag";
    EXPECT_EQ(U32At(f, kAvih + 16), 4u) << "frames of the first RIFF";
    EXPECT_EQ(U32At(f, 108 + 32), 4u) << "video length";
    // The audio block is 2 bytes, so 200 bytes count as 100. The 100 bytes in the first extension
    // are not counted.
    EXPECT_EQ(U32At(f, 224 + 32), 100u) << "audio length: the first RIFF's 200 bytes";
    // 4 + 4 + 5 video entries across all RIFFs, the repeat included.
    EXPECT_EQ(U32At(f, 316), 13u) << "OpenDML total frames, the repeat included";

    const std::vector<std::vector<std::string>> tags = {
        {"00db", "00db", "01wb", "00db", "00db"},
        {"00db", "00db", "01wb", "00db", "00db"},
        {"00db", "00db", "00db", "00db", "00db"},
    };
    for (std::size_t riff = 0; riff < 3; ++riff) {
        SCOPED_TRACE(testing::Message() << "RIFF " << riff);
        // An extension's movi LIST follows its 12-byte RIFF/AVIX header.
        const std::size_t list = riff == 0 ? 320 : at[riff] + 12;
        EXPECT_EQ(TagAt(f, list), "LIST");
        EXPECT_EQ(TagAt(f, list + 8), "movi");
        // The movie list must run exactly to the end of its RIFF. This holds in every extension,
        // and in the first RIFF because it has no index.
        EXPECT_EQ(list + 8 + U32At(f, list + 4), at[riff] + 8 + expected[riff].size)
            << "movie list ends the RIFF";
        std::vector<std::string> found;
        for (const Chunk& c : ChunksIn(f, list + 12, list + 8 + U32At(f, list + 4))) found.push_back(c.tag);
        EXPECT_EQ(found, tags[riff]);
    }
    // The repeat inside an extension is an empty video chunk, keeping its place in time.
    EXPECT_EQ(U32At(f, at[3] - 4), 0u);
    // yqh1 is the last chunk, so its data runs to the end of the file.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + at[4] + 8, f.end()), header);
}

// A file closed without Finish (a failed backup) still has every extension's real size.
TEST_F(AVIEncTest, CloseWithoutFinishCompletesTheOpenExtension) {
    const std::vector<uint8_t> frame = PatternBytes(1000, 9);
    AVIEnc enc(m_io);
    // The limit is set after construction but before Open. Five frames take the movi list from
    // 4036 to 5044 bytes, past 4096, so the remaining two frames open an extension.
    enc.SetExtensionLimit(4096);
    ASSERT_EQ(enc.Open(m_path, test::Mjpeg(), {}, 30, test::kNoAudio), 0);
    for (int i = 0; i < 7; ++i) ASSERT_EQ(enc.WriteVideo(frame.data(), 1000), 0);
    ASSERT_EQ(enc.Close(), 0);

    const std::vector<uint8_t> f = Bytes();
    const std::vector<TopChunk> expected = {{"RIFF", 228 + 4 + 5 * 1008, "AVI "},
                                            {"RIFF", 2 * 1008 + 16, "AVIX"}};
    EXPECT_EQ(TopLevel(f), expected);
    // Without audio the odml list lies at 204, so the OpenDML total sits at 224 and counts all 7
    // frames.
    EXPECT_EQ(U32At(f, 204 + 20), 7u) << "OpenDML total frames";
}

// Trailing chunks lie after the RIFF and are not counted in it; appending one ends the movie
// data (index written first), after which no frame or audio is accepted.
TEST_F(AVIEncTest, TrailingChunksFollowTheRiffAndEndTheMovieData) {
    // Both paths must give the same file, because AppendChunk writes the index itself when Finish
    // was skipped.
    const std::vector<uint8_t> frame = PatternBytes(100, 10), gps = PatternBytes(37, 11);
    for (bool finishFirst : {true, false}) {
        SCOPED_TRACE(finishFirst ? "after Finish" : "without Finish");
        AVIEnc enc(m_io);
        ASSERT_EQ(enc.Open(m_path, test::Mjpeg(), {}, 30, test::Pcm16Mono()), 0);
        ASSERT_EQ(enc.WriteVideo(frame.data(), 100), 0);
        if (finishFirst) {
            ASSERT_EQ(enc.Finish(), 0);
        }
        ASSERT_EQ(enc.AppendChunk("gps1", gps.data(), 37), 0);
        // A zero-length chunk with null data is accepted and written as a bare 8-byte header.
        ASSERT_EQ(enc.AppendChunk("gsrh", nullptr, 0), 0);
        EXPECT_EQ(enc.WriteVideo(frame.data(), 100), -1);
        EXPECT_EQ(enc.WriteAudio(frame.data(), 100), -1);
        EXPECT_EQ(enc.WriteDummyVideo(), -1);
        // Finish returns 0 on an already finished file.
        EXPECT_EQ(enc.Finish(), 0) << "already finished: nothing more is written";
        ASSERT_EQ(enc.Close(), 0);

        const std::vector<uint8_t> f = Bytes();
        const std::vector<TopChunk> expected = {
            {"RIFF", 320 + 4 + 108 + 8 + 16, "AVI "}, {"gps1", 37, ""}, {"gsrh", 0, ""}};
        EXPECT_EQ(TopLevel(f), expected);
        // 320 + 8 + 4 + 108 = 440, directly after the only frame.
        EXPECT_EQ(TagAt(f, 320 + 8 + 4 + 108), "idx1");
        EXPECT_EQ(U32At(f, kAvih + 12), 0x10u);
    }
}

// Opening a second file completes the first one.
TEST_F(AVIEncTest, OpenWhileOpenClosesTheFirstFileProperly) {
    const std::vector<uint8_t> frame = PatternBytes(100, 12);
    const std::string second = m_dir.File("second.avi");
    AVIEnc enc(m_io);
    ASSERT_EQ(enc.Open(m_path, test::Mjpeg(), {}, 30, test::kNoAudio), 0);
    ASSERT_EQ(enc.WriteVideo(frame.data(), 100), 0);
    ASSERT_EQ(enc.Open(second, test::Mjpeg(), {}, 25, test::kNoAudio), 0);
    ASSERT_EQ(enc.Close(), 0);

    const std::vector<uint8_t> f = Bytes();
    // The first file's RIFF holds the movi list with one 108-byte chunk and no idx1.
    EXPECT_EQ(U32At(f, 4), 228u + 4 + 108) << "RIFF size";
    EXPECT_EQ(U32At(f, kAvih + 16), 1u) << "total frames";
    EXPECT_EQ(8u + U32At(f, 4), f.size());
    // 1000000 / 25 = 40000.
    EXPECT_EQ(U32At(test::ReadWholeFile(second), kAvih), 40000u) << "second file at its own rate";
}

// Open refuses what it cannot describe, with its traces and messages.
TEST_F(AVIEncTest, OpenRefusesUnusableParameters) {
    struct Case {
        const char* name;
        std::string path;
        VideoFormat video;
        uint32_t fps;
        AudioFormat audio;
        const char* stderrText;  // expected on the error stream, path substituted for %s
        const char* trace;
    };
    const std::string missing = m_dir.File("no-such-folder/out.avi");
    // Only the path failures leave traces and error text. The remaining cases are refused
    // silently.
    const Case cases[] = {
        {"no path", "", test::Mjpeg(), 30, test::kNoAudio, "",
         "AVIEnc::avi_open_write - Filename is NULL \n"},
        {"unopenable", missing, test::Mjpeg(), 30, test::kNoAudio, "open %s: No such file or directory\n",
         "AVIEnc::avi_open_write - Open %s failed: No such file or directory \n"},
        {"video at 0 fps", m_path, test::Mjpeg(), 0, test::kNoAudio, "", nullptr},
        {"picture too wide", m_path, test::Mjpeg(kMaxPictureSide + 1, 480), 30, test::kNoAudio, "", nullptr},
        {"unknown audio id", m_path, test::Mjpeg(), 30, {7, 16160}, "", nullptr},
        {"audio rate overflows", m_path, test::kNoVideo, 30, {4, 0x40000000}, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first lets the final check see whether this case created it.
        std::remove(m_path.c_str());
        TraceCapture traces;
        AVIEnc enc(m_io);
        testing::internal::CaptureStderr();
        EXPECT_EQ(enc.Open(c.path, c.video, {}, c.fps, c.audio), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(enc.IsOpen());
        EXPECT_FALSE(m_io.IsOpen());
        // After a refused Open, writes and Finish fail as they do with nothing open.
        EXPECT_EQ(enc.WriteVideo(nullptr, 0), -1);
        EXPECT_EQ(enc.Finish(), -1);
        auto fill = [&](const char* text) {
            std::string s = text;
            const auto at = s.find("%s");
            // Only the first %s is replaced.
            return at == std::string::npos ? s : s.replace(at, 2, c.path);
        };
        EXPECT_EQ(err, fill(c.stderrText));
        if (c.trace) {
            EXPECT_TRUE(traces.Contains(fill(c.trace)));
        }
        if (c.path == m_path) {
            EXPECT_NE(access(m_path.c_str(), F_OK), 0) << "refused before creating the file";
        }
    }
}

// Writes a stream the file does not have are refused.
TEST_F(AVIEncTest, WritesToAbsentStreamsAreRefused) {
    const std::vector<uint8_t> data = PatternBytes(64, 13);
    AVIEnc enc(m_io);
    EXPECT_EQ(enc.WriteVideo(data.data(), 64), -1) << "nothing open";
    EXPECT_EQ(enc.AppendChunk("gps1", data.data(), 64), -1) << "nothing open";
    // Close with nothing open returns 0.
    EXPECT_EQ(enc.Close(), 0);

    ASSERT_EQ(enc.Open(m_path, test::kNoVideo, {}, 30, test::Pcm16Mono()), 0);
    EXPECT_EQ(enc.WriteVideo(data.data(), 64), -1);
    EXPECT_EQ(enc.WriteDummyVideo(), -1);
    ASSERT_EQ(enc.Close(), 0);
    ASSERT_EQ(enc.Open(m_path, test::Mjpeg(), {}, 30, test::kNoAudio), 0);
    EXPECT_EQ(enc.WriteAudio(data.data(), 64), -1);
    ASSERT_EQ(enc.Close(), 0);
    // The last Open, with video only, wrote a 228-byte header and an empty movi list: 228 + 4.
    EXPECT_EQ(U32At(Bytes(), 4), 228u + 4) << "nothing was written";
}

// A write that fails (a full disk) reports "write <path>: <error>" and -1; the counts stay
// those of the complete chunks, so the header Close writes describes what is really there,
// and a later chunk replaces the partial one.
TEST(AVIEncFailureTest, FailedWritesReportAndLeaveAConsistentFile) {
    test::TempDir dir;
    const std::string path = dir.File("full.avi");
    const std::vector<uint8_t> frame = PatternBytes(1000, 14);
    const std::string noSpace = "write " + path + ": No space left on device\n";

    {  // The headers themselves do not fit.
        // 100 bytes hold less than the 320 bytes of headers.
        test::FullDiskFileIO io(100);
        AVIEnc enc(io);
        TraceCapture traces;
        testing::internal::CaptureStderr();
        EXPECT_EQ(enc.Open(path, test::Mjpeg(), {}, 30, test::Pcm16Mono()), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), noSpace);
        EXPECT_TRUE(traces.Contains("AVIEnc::avi_open_write - Write " + path +
                                    " failed: No space left on device \n"));
        EXPECT_FALSE(enc.IsOpen());
        EXPECT_FALSE(io.IsOpen());
    }
    {  // The second frame is cut short; room is made and the third takes its place.
        // 332 bytes take the headers and the "movi" fourcc, and 1008 take the first frame. The
        // second frame gets only 500 bytes.
        test::FullDiskFileIO io(332 + 1008 + 500);
        AVIEnc enc(io);
        ASSERT_EQ(enc.Open(path, test::Mjpeg(), {}, 30, test::Pcm16Mono()), 0);
        ASSERT_EQ(enc.WriteVideo(frame.data(), 1000), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(enc.WriteVideo(frame.data(), 1000), -1);
        // Audio hits the same full disk, and each failure prints its own message.
        EXPECT_EQ(enc.WriteAudio(frame.data(), 1000), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), noSpace + noSpace);
        EXPECT_EQ(enc.Close(), 0);
        std::vector<uint8_t> f = test::ReadWholeFile(path);
        EXPECT_EQ(U32At(f, 4), 320u + 4 + 1008) << "RIFF holds the complete frame only";
        EXPECT_EQ(U32At(f, kAvih + 16), 1u);
        EXPECT_EQ(U32At(f, 224 + 32), 0u) << "no audio counted";
        // The file keeps the 500 partial bytes, but the RIFF size stops before them.
        EXPECT_EQ(f.size(), 332u + 1008 + 500) << "the partial chunk stays outside the RIFF";

        // The file is written again with the same capacity. After the second frame fails, the
        // capacity is raised, so the third frame lands where the partial second one began.
        io.SetCapacity(332 + 1008 + 500);
        ASSERT_EQ(enc.Open(path, test::Mjpeg(), {}, 30, test::Pcm16Mono()), 0);
        ASSERT_EQ(enc.WriteVideo(frame.data(), 1000), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(enc.WriteVideo(frame.data(), 1000), -1);
        testing::internal::GetCapturedStderr();
        io.SetCapacity(1 << 20);
        ASSERT_EQ(enc.WriteVideo(frame.data(), 1000), 0);
        ASSERT_EQ(enc.Finish(), 0);
        ASSERT_EQ(enc.Close(), 0);
        f = test::ReadWholeFile(path);
        // The movi list is 4 + 2 × 1008, with no space left for the lost frame.
        EXPECT_EQ(U32At(f, 324), 4u + 2 * 1008);
        EXPECT_EQ(ChunksIn(f, 332, 332 + 2 * 1008).size(), 2u);
        EXPECT_EQ(TagAt(f, 332 + 2 * 1008), "idx1");
        EXPECT_EQ(8u + U32At(f, 4), f.size());
    }
    {  // The index does not fit: Finish fails, Close leaves the file without it.
        // 20 spare bytes cannot hold the 8-byte idx1 header plus one 16-byte entry.
        test::FullDiskFileIO io(332 + 1008 + 20);
        AVIEnc enc(io);
        ASSERT_EQ(enc.Open(path, test::Mjpeg(), {}, 30, test::Pcm16Mono()), 0);
        ASSERT_EQ(enc.WriteVideo(frame.data(), 1000), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(enc.Finish(), -1);
        // AppendChunk fails with the same message, and nothing is appended.
        EXPECT_EQ(enc.AppendChunk("gps1", frame.data(), 64), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), noSpace + noSpace);
        EXPECT_EQ(enc.Close(), 0);
        const std::vector<uint8_t> f = test::ReadWholeFile(path);
        EXPECT_EQ(U32At(f, 4), 320u + 4 + 1008);
        EXPECT_EQ(U32At(f, kAvih + 12), 0u) << "no index flag";
    }
}

// The real limit, through an I/O object that keeps only the headers: the file passes 4 GiB,
// so extension headers are rewritten at offsets no 32-bit seek reaches directly.
TEST(AVIEncLargeFileTest, TheRealLimitStartsExtensionsPastTwoGiB) {
    // Frames of 64 MiB, with 8-byte headers per chunk.
    constexpr uint32_t kFrame = 64u << 20;
    constexpr uint64_t kChunk = kFrame + 8;
    const std::vector<uint8_t> frame(kFrame, 0x5A);
    // io.WriteAt(offset) returns the header bytes written at that offset, and io.Size() returns
    // the file length.
    test::HeaderOnlySinkIO io;
    AVIEnc enc(io);
    ASSERT_EQ(enc.Open("sink.avi", test::Mjpeg(), {}, 30, test::kNoAudio), 0);
    // 32 frames pass 0x7D000000 bytes in the first RIFF, 32 more in the first extension.
    for (int i = 0; i < 66; ++i) ASSERT_EQ(enc.WriteVideo(frame.data(), kFrame), 0) << i;
    ASSERT_EQ(enc.Finish(), 0);
    ASSERT_EQ(enc.Close(), 0);

    const std::vector<uint8_t> head = io.WriteAt(0);
    // 240 = 228 bytes of video-only headers + 8 for the LIST header + 4 for "movi".
    ASSERT_EQ(head.size(), 240u);
    // The first RIFF has no idx1, so its size ends with the 32nd frame.
    EXPECT_EQ(U32At(head, 4), 228 + 4 + 32 * kChunk);
    EXPECT_EQ(U32At(head, kAvih + 16), 32u);
    EXPECT_EQ(U32At(head, 204 + 20), 66u) << "OpenDML total frames";
    // 240 + 32 × 67108872 = 2147484144. The second extension starts 24 header bytes and 32 chunks
    // later, at 4294968072, past 2^32.
    const int64_t extension1 = 240 + 32 * kChunk;
    const int64_t extension2 = extension1 + 24 + 32 * kChunk;
    ASSERT_GT(extension1, int64_t{0x7FFFFFFF});
    ASSERT_GT(extension2, int64_t{0xFFFFFFFF});
    // The first extension holds 32 frames and the second holds the last 2.
    for (const auto& [offset, frames] : {std::pair{extension1, 32u}, std::pair{extension2, 2u}}) {
        SCOPED_TRACE(offset);
        const std::vector<uint8_t> h = io.WriteAt(offset);
        ASSERT_EQ(h.size(), 24u);
        EXPECT_EQ(TagAt(h, 0), "RIFF");
        EXPECT_EQ(U32At(h, 4), frames * kChunk + 16);
        EXPECT_EQ(TagAt(h, 8), "AVIX");
        // The movi LIST size counts the fourcc plus the chunks, and the RIFF size adds 12 more for
        // "AVIX" and the LIST header.
        EXPECT_EQ(U32At(h, 16), frames * kChunk + 4);
        EXPECT_EQ(TagAt(h, 20), "movi");
    }
    // The file ends right after the second extension's 2 chunks.
    EXPECT_EQ(io.Size(), extension2 + 24 + 2 * static_cast<int64_t>(kChunk));
}

}  // namespace
}  // namespace qrn
