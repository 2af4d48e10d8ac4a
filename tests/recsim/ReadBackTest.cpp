// The simulator's recordings read back through the system's own readers: the card codec over a
// card region and the file codec over a recording file give the frames, sound and side data
// that were written.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CardImageBuilder.h"
#include "RecsimTestHelpers.h"
#include "container/reader/YQAVICodec.h"
#include "container/reader/YQAviHeader.h"
#include "container/reader/YQCardAVICodec.h"

namespace qrn::test {
namespace {

// Two seconds at 25 fps gives 50 video frames and, with one audio chunk per second, 2 audio
// chunks.
constexpr int kFps = 25, kSeconds = 2;

// Reads every frame and audio chunk and checks each against the chunk the index names in
// `bytes` (the recording from its first byte).
void ExpectStreamsMatch(AVIDec& reader, const std::vector<uint8_t>& bytes,
                        const std::vector<IndexEntry>& index) {
    // Both tests record the same VGA shape, so this helper expects only 640x480 MJPEG with 16160
    // Hz IMA ADPCM sound.
    const VideoFormat* video = reader.GetVideoFormat();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->formatId, kVideoFormatMjpeg);
    EXPECT_EQ(video->width, 640u);
    EXPECT_EQ(video->height, 480u);
    const AudioFormat* audio = reader.GetAudioFormat();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->sampleRate, 16160u);
    EXPECT_EQ(reader.GetWaveFormat()->formatTag, kWaveFormatImaAdpcm);
    EXPECT_EQ(reader.GetFrameRate(), static_cast<uint32_t>(kFps));
    EXPECT_EQ(reader.GetTotalFrames(), static_cast<uint32_t>(kFps * kSeconds));

    std::vector<IndexEntry> videoEntries, audioEntries;
    // Any entry not tagged 01wb counts as video, so the i-th video entry describes frame i and
    // index order is kept within each list.
    for (const IndexEntry& e : index) (e.tag == "01wb" ? audioEntries : videoEntries).push_back(e);
    // One record pointer serves every read; it is handed back through ReleaseVideo once, after the
    // reads end, and only if a record was ever given.
    VideoFrameRecord* frame = nullptr;
    for (std::size_t i = 0; i < videoEntries.size(); ++i) {
        ASSERT_TRUE(reader.ReadNextVideo(&frame)) << "frame " << i;
        EXPECT_EQ(frame->frameNumber, i);
        ASSERT_EQ(frame->dataSize, videoEntries[i].size);
        // Index offsets count from the "movi" tag at byte 508, and chunk data follows an 8-byte
        // tag and size, so frame data sits at 508 + offset + 8.
        const uint8_t* chunk = bytes.data() + 508 + videoEntries[i].offset + 8;
        EXPECT_TRUE(std::equal(chunk, chunk + frame->dataSize, frame->Data())) << "frame " << i;
    }
    EXPECT_FALSE(reader.ReadNextVideo(&frame)) << "nothing after the last frame";
    if (frame) reader.ReleaseVideo(frame);
    std::unique_ptr<AudioFrameRecord> sound;
    for (std::size_t i = 0; i < audioEntries.size(); ++i) {
        ASSERT_TRUE(reader.ReadAudio(sound)) << "chunk " << i;
        // Each audio chunk holds one second of sound in 8192 bytes.
        ASSERT_EQ(sound->dataSize, 8192u);
        const uint8_t* chunk = bytes.data() + 508 + audioEntries[i].offset + 8;
        EXPECT_TRUE(std::equal(chunk, chunk + 8192, sound->data.begin())) << "chunk " << i;
    }
    EXPECT_EQ(audioEntries.size(), static_cast<std::size_t>(kSeconds));
    // The second second begins at frame kFps, where its sound can restart.
    EXPECT_EQ(reader.SeekVideo(kFps + 10), kFps);
}

// Builds a card image holding one recording, finds that recording's region through the disk table,
// and reads the region's bytes directly to compare with what the card codec returns.
TEST(ReadBackTest, CardCodecReadsWhatTheSimulatorWrote) {
    TempDir dir;
    recsim::CardImageSpec spec;
    spec.recordings = 1;
    spec.recording.width = 640;
    spec.recording.height = 480;
    spec.recording.fps = kFps;
    spec.recording.seconds = kSeconds;
    const std::string card = MakeCard(dir, "card.img", spec);
    ASSERT_FALSE(card.empty());
    QDiskSystem disk;
    ASSERT_EQ(disk.Init(card), 0);
    const int64_t start = disk.GetFileEntries().at(0).ExtentStart(disk.TableAddress());
    const std::vector<uint8_t> head = ReadRange(card, start, 512);
    // The movie list's size sits at byte 504, after its "LIST" tag, and counts from the "movi" tag
    // at 508.
    const uint32_t movieList = GetLE32(&head[504]);
    // The idx1 chunk starts at 508 + movieList, so its size field is 4 bytes later, at movieList +
    // 512 from the region start.
    const uint32_t indexBytes = GetLE32(ReadRange(card, start + movieList + 512, 4).data());
    // Reads through the end of the index: 508 + movieList + 8 chunk header bytes + indexBytes,
    // which is movieList + 516 + indexBytes.
    const std::vector<uint8_t> bytes = ReadRange(card, start, movieList + 516 + indexBytes);
    const std::vector<IndexEntry> index = ParseIndex(bytes.data() + movieList + 516, indexBytes);
    {
        // Declared inside the block, the codec is destroyed before disk.CloseAll() runs below.
        YQCardAVICodec codec(&disk);
        ASSERT_EQ(codec.Open("PICT0001", true), 0);
        ExpectStreamsMatch(codec, bytes, index);

        const std::vector<uint8_t> header = codec.ReadHeader();
        ASSERT_EQ(header.size(), YQAviHeader::kSize);
        // Code 2 is the VGA resolution code, as in the file test's vga case.
        EXPECT_EQ(header[YQAviHeader::kResolutionOffset], 2);
        EXPECT_EQ(header[YQAviHeader::kFpsOffset], kFps);
        EXPECT_EQ(header[YQAviHeader::kHeaderByte321Offset], 1);
        EXPECT_EQ(GetLE32(&header[YQAviHeader::kTotalFramesOffset]), static_cast<uint32_t>(kFps * kSeconds));
        // The GPS data must equal the region's bytes 8 past offset 0x7FF8000, 32 bytes per second,
        // so 64 here.
        EXPECT_EQ(codec.ReadGpsData(), ReadRange(card, start + 0x7FF8000 + 8, kSeconds * 32));
        std::array<uint8_t, 7> gsensorHeader{};
        // G-sensor data is read from 8 bytes past offset 0x7FF0000, 80 bytes per second, so 160
        // here.
        EXPECT_EQ(codec.ReadGSensorData(&gsensorHeader),
                  ReadRange(card, start + 0x7FF0000 + 8, kSeconds * 80));
        // The header is a little-endian length of 160, which fits its first byte, then the three
        // gains 10, 12 and 14.
        EXPECT_EQ(gsensorHeader, (std::array<uint8_t, 7>{kSeconds * 80, 0, 0, 0, 10, 12, 14}));
        std::array<uint8_t, 12> iqHeader{};
        // IQ data runs 24 bytes per second, and its 12-byte header opens with the tag "YQIQ".
        EXPECT_EQ(codec.ReadIqData(&iqHeader).size(), static_cast<std::size_t>(kSeconds * 24));
        EXPECT_EQ(Tag(iqHeader.data()), "YQIQ");
        // The qualified call runs AVIDec's Close rather than any override in the codec.
        codec.AVIDec::Close();
    }
    disk.CloseAll();
}

// Writes a VGA file through the simulator binary, takes the index from the file's own bytes and
// checks that the file codec reads the same streams.
TEST(ReadBackTest, FileCodecReadsWhatTheSimulatorWrote) {
    TempDir dir;
    const std::string file = dir.File("rec.avi");
    const CommandResult made = RunCommand(RecsimBinary() + " file " + file + " --resolution vga --fps " +
                                          std::to_string(kFps) + " --seconds " + std::to_string(kSeconds));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<uint8_t> bytes = ReadWhole(file);
    ASSERT_GT(bytes.size(), 512u);
    const uint32_t movieList = GetLE32(&bytes[504]);
    // In a plain file the idx1 chunk lies at 508 + movieList, with its size 4 bytes in and its
    // entries 8 bytes in.
    const std::vector<IndexEntry> index =
        ParseIndex(bytes.data() + 508 + movieList + 8, GetLE32(&bytes[508 + movieList + 4]));

    YQAVICodec codec;
    ASSERT_EQ(codec.Open(file, true), 0);
    ExpectStreamsMatch(codec, bytes, index);
    const std::vector<uint8_t> header = codec.ReadHeader();
    ASSERT_EQ(header.size(), YQAviHeader::kSize);
    EXPECT_EQ(header[YQAviHeader::kResolutionOffset], 2);
    EXPECT_EQ(GetLE32(&header[YQAviHeader::kTotalFramesOffset]), static_cast<uint32_t>(kFps * kSeconds));
    // Only the side data's sizes are checked here, not its bytes as in the card test.
    EXPECT_EQ(codec.ReadGpsData().size(), static_cast<std::size_t>(kSeconds * 32));
    std::array<uint8_t, 7> gsensorHeader{};
    EXPECT_EQ(codec.ReadGSensorData(&gsensorHeader).size(), static_cast<std::size_t>(kSeconds * 80));
    EXPECT_EQ(gsensorHeader, (std::array<uint8_t, 7>{kSeconds * 80, 0, 0, 0, 10, 12, 14}));
    codec.AVIDec::Close();
}

}  // namespace
}  // namespace qrn::test
