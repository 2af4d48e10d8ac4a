// The backup job driven as the facade drives it: a simulated card, the worker, a group job,
// and the files checked with ffprobe, ffmpeg and the project's own AVI reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BackupTestHelpers.h"
#include "FramePainter.h"
#include "ToneMaker.h"
#include "base/LittleEndian.h"
#include "base/Notification.h"
#include "base/Trace.h"
#include "container/reader/YQAVICodec.h"
#include "container/reader/YQAviHeader.h"
#include "jobs/CSourceBoxCtx.h"

namespace qrn {
namespace {

using test::BackupFileContents;
using test::Card;
using test::CardChunk;
using test::CardRecording;
using test::CommandResult;
using test::DriveNumberOf;
using test::Exists;
using test::Group;
using test::JobOutcome;
using test::MakeCard;
using test::Probe;
using test::ReadBackupFile;
using test::ReadCardRecordings;
using test::ReadRange;
using test::ReadWhole;
using test::RunBackup;
using test::RunCommand;
using test::TempDir;
using test::TestJobNotifier;
using test::VideoChunks;

// A copied group: the frames byte for byte, the sound decoded, the side data joined with
// shifted indexes, the header block, and ffprobe's reading of the file.
TEST(BackupJob, CopiesAGroupWithItsSoundAndJoinedSideData) {
    TempDir dir;
    const std::string card = MakeCard(dir, "card.img", Card(3, 640, 480, 2));
    ASSERT_FALSE(card.empty());
    const std::vector<CardRecording> recordings = ReadCardRecordings(card, 3);
    ASSERT_EQ(recordings.size(), 3u);
    const std::string base = dir.File("trip");
    TraceCapture traces;

    // The group is the second and third recording.
    const JobOutcome outcome = RunBackup(card, {Group(base, 1, 2)}, CSourceBoxCtx::kSplitNone);
    ASSERT_TRUE(outcome.ended);
    ASSERT_TRUE(outcome.Done());
    EXPECT_EQ(outcome.Numbers().front(), UM_MAP_RESHOW);
    EXPECT_EQ(outcome.Numbers().back(), UM_JOB_DONE);
    EXPECT_EQ(outcome.Count(UM_JOB_PROGRESS), 4u);  // one per second of sound
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_FALSE(Exists(base + "-1.avi"));

    const std::string file = base + "-0.avi";
    const BackupFileContents backup = ReadBackupFile(file);
    ASSERT_TRUE(backup.opened);
    EXPECT_EQ(backup.width, 640u);
    EXPECT_EQ(backup.height, 480u);

    // Video chunks as they are on the card (the writer pads them to 4 bytes).
    std::vector<std::vector<uint8_t>> cardFrames;
    for (int r = 1; r <= 2; ++r)
        for (const CardChunk& c : recordings[r].chunks)
            if (c.tag == "00dc") cardFrames.push_back(ReadRange(card, c.at + 8, c.size));
    ASSERT_EQ(backup.frames.size(), cardFrames.size());
    for (std::size_t i = 0; i < cardFrames.size(); ++i) {
        ASSERT_GE(backup.frames[i].size(), cardFrames[i].size()) << "frame " << i;
        EXPECT_TRUE(std::equal(cardFrames[i].begin(), cardFrames[i].end(), backup.frames[i].begin()))
            << "frame " << i;
    }

    // One 32320-byte PCM chunk per second, the tone of its recording.
    ASSERT_EQ(backup.audio.size(), 4u);
    for (const auto& chunk : backup.audio) EXPECT_EQ(chunk.size(), 32320u);
    const std::vector<int16_t> sound = test::DecodeSound(dir, file);
    ASSERT_EQ(sound.size(), 4u * 16160u);
    for (int second = 0; second < 4; ++second) {
        const int recording = 1 + second / 2;
        EXPECT_NEAR(test::UpwardCrossings(sound, second * 16160u, 16160u),
                    recsim::ToneMaker::Frequency(recording), 3)
            << "second " << second;
    }

    // Side data: the second recording's records follow the first's, their frame indexes
    // moved on by the first's frames.
    const uint32_t firstFrames = VideoChunks(recordings[1]);
    const auto shifted = [&](const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
                             std::size_t recordBytes) {
        std::vector<uint8_t> joined = first;
        for (std::size_t at = 0; at + recordBytes <= second.size(); at += recordBytes) {
            std::vector<uint8_t> record(second.begin() + static_cast<std::ptrdiff_t>(at),
                                        second.begin() + static_cast<std::ptrdiff_t>(at + recordBytes));
            PutLE16(record.data(), static_cast<uint16_t>(GetLE16(record.data()) + firstFrames));
            joined.insert(joined.end(), record.begin(), record.end());
        }
        return joined;
    };
    ASSERT_FALSE(recordings[2].gps.empty());
    ASSERT_FALSE(recordings[2].gsensor.empty());
    EXPECT_EQ(backup.gps, shifted(recordings[1].gps, recordings[2].gps, 32));
    EXPECT_EQ(backup.gsensor, shifted(recordings[1].gsensor, recordings[2].gsensor, 8));
    EXPECT_EQ(GetLE32(backup.gsensorHeader.data()), backup.gsensor.size());
    const std::array<uint8_t, 3> gains{10, 12, 14};  // the simulator's default gains
    EXPECT_TRUE(std::equal(gains.begin(), gains.end(), backup.gsensorHeader.begin() + 4));
    EXPECT_FALSE(backup.iq.empty());

    // The header block of the file's first recording, with the frames written.
    ASSERT_EQ(backup.header.size(), YQAviHeader::kSize);
    EXPECT_EQ(std::string(backup.header.begin(), backup.header.begin() + 4), "0040");
    EXPECT_EQ(backup.header[4], 'P');
    EXPECT_EQ(backup.header[YQAviHeader::kResolutionOffset], ResolutionCode(640, 480));
    EXPECT_EQ(backup.header[YQAviHeader::kKeptIndexOffset], 0);
    EXPECT_EQ(backup.header[YQAviHeader::kFpsOffset], 5);
    const std::vector<uint8_t> firstHeader = ReadRange(card, recordings[1].start, 512);
    EXPECT_TRUE(std::equal(firstHeader.begin() + 310, firstHeader.begin() + 316,
                           backup.header.begin() + YQAviHeader::kStartTimeOffset));
    EXPECT_EQ(GetLE32(&backup.header[YQAviHeader::kTotalFramesOffset]), cardFrames.size());

    auto video = Probe(file, "v:0");
    EXPECT_EQ(video["exit"], "0");
    EXPECT_EQ(video["codec_name"], "mjpeg");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(cardFrames.size()));
    EXPECT_EQ(video["nb_frames"], std::to_string(cardFrames.size()));
    EXPECT_NEAR(std::stod(video["duration"]), 4.0, 0.25);
    auto audio = Probe(file, "a:0");
    EXPECT_EQ(audio["codec_name"], "pcm_s16le");
    EXPECT_EQ(audio["sample_rate"], "16160");
    EXPECT_EQ(audio["channels"], "1");
    EXPECT_TRUE(traces.Contains("FATSaveByGroup - Check AVI ... \n"));
}

// A recording larger than the chunk buffer is read in several parts; every frame still
// arrives as the card holds it.
TEST(BackupJob, CopiesRecordingsLargerThanTheChunkBuffer) {
    TempDir dir;
    const std::string card = MakeCard(dir, "card.img", Card(1, 1280, 720, 10, 30));
    ASSERT_FALSE(card.empty());
    const CardRecording recording = ReadCardRecordings(card, 1).at(0);
    ASSERT_GT(recording.indexAt - recording.start, 2 * int64_t{CSourceBoxCtx::kSubBlockBytes});
    const std::string base = dir.File("big");
    ASSERT_TRUE(RunBackup(card, {Group(base, 0, 0)}, CSourceBoxCtx::kSplitNone).Done());

    const BackupFileContents backup = ReadBackupFile(base + "-0.avi");
    ASSERT_TRUE(backup.opened);
    std::size_t frame = 0;
    for (const CardChunk& c : recording.chunks) {
        if (c.tag != "00dc") continue;
        ASSERT_LT(frame, backup.frames.size());
        const std::vector<uint8_t> expected = ReadRange(card, c.at + 8, c.size);
        const std::vector<uint8_t>& got = backup.frames[frame];
        ASSERT_EQ(got.size(), (c.size + 3) & ~3u) << "frame " << frame;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin())) << "frame " << frame;
        EXPECT_TRUE(std::all_of(got.begin() + c.size, got.end(), [](uint8_t b) { return b == 0; }))
            << "frame " << frame;
        ++frame;
    }
    EXPECT_EQ(backup.frames.size(), frame);
    EXPECT_EQ(backup.audio.size(), 10u);
}

// Fourteen recordings to a file: thirty one-second recordings make files of 14, 14 and 2.
TEST(BackupJob, StartsANewFileAfterFourteenRecordings) {
    TempDir dir;
    recsim::CardImageSpec spec = Card(30, 640, 480, 1, 4);
    spec.sectors = 0xA00000;  // 5 GiB: room for thirty 128 MiB regions
    const std::string card = MakeCard(dir, "card.img", spec);
    ASSERT_FALSE(card.empty());
    const std::vector<CardRecording> recordings = ReadCardRecordings(card, 30);
    ASSERT_EQ(recordings.size(), 30u);
    const std::string base = dir.File("long");

    const JobOutcome outcome = RunBackup(card, {Group(base, 0, 30)}, CSourceBoxCtx::kSplitNone);
    ASSERT_TRUE(outcome.ended);
    ASSERT_TRUE(outcome.Done());
    EXPECT_EQ(outcome.Count(UM_JOB_PROGRESS), 30u);

    const int counts[] = {14, 14, 2};
    for (int f = 0; f < 3; ++f) {
        const std::string file = base + "-" + std::to_string(f) + ".avi";
        const BackupFileContents backup = ReadBackupFile(file);
        ASSERT_TRUE(backup.opened) << file;
        uint32_t frames = 0;
        for (int r = 14 * f; r < 14 * f + counts[f]; ++r) frames += VideoChunks(recordings[r]);
        EXPECT_EQ(backup.frames.size(), frames) << file;
        EXPECT_EQ(backup.audio.size(), static_cast<std::size_t>(counts[f])) << file;
        ASSERT_EQ(backup.header.size(), YQAviHeader::kSize) << file;
        EXPECT_EQ(GetLE32(&backup.header[YQAviHeader::kTotalFramesOffset]), frames) << file;
        // Each file's header block is its own first recording's.
        const std::vector<uint8_t> first = ReadRange(card, recordings[14 * f].start, 512);
        EXPECT_TRUE(std::equal(first.begin() + 310, first.begin() + 316,
                               backup.header.begin() + YQAviHeader::kStartTimeOffset))
            << file;
        EXPECT_EQ(Probe(file, "v:0")["nb_read_frames"], std::to_string(frames)) << file;
    }
    EXPECT_FALSE(Exists(base + "-3.avi"));
}

// Groups that start in the same second share their name, and the folder may hold that name
// already: every file gets a free name, nothing is replaced, and the job reports the names.
TEST(BackupJob, NeverReplacesAFileAndReportsTheNamesWritten) {
    TempDir dir;
    const std::string card = MakeCard(dir, "card.img", Card(2, 640, 480, 1));
    ASSERT_FALSE(card.empty());
    const std::vector<CardRecording> recordings = ReadCardRecordings(card, 2);
    ASSERT_EQ(recordings.size(), 2u);
    const std::string base = dir.File("G2026-01-02-03-04-05");
    const std::string kept = "a file of the user's";
    std::ofstream(base + "-0.avi") << kept;

    const JobOutcome outcome =
        RunBackup(card, {Group(base, 0, 1), Group(base, 1, 1)}, CSourceBoxCtx::kSplitNone);
    ASSERT_TRUE(outcome.Done());
    const std::vector<std::string> names = {base + "-0 (2).avi", base + "-0 (3).avi"};
    EXPECT_EQ(outcome.written, names);
    EXPECT_TRUE(outcome.partial.empty());
    const std::vector<uint8_t> before = ReadRange(base + "-0.avi", 0, 100);
    EXPECT_EQ(std::string(before.begin(), before.end()), kept);
    for (std::size_t g = 0; g < names.size(); ++g) {
        const BackupFileContents backup = ReadBackupFile(names[g]);
        ASSERT_TRUE(backup.opened) << names[g];
        EXPECT_EQ(backup.frames.size(), VideoChunks(recordings[g])) << names[g];
        // Each file holds its own group's recording.
        const std::vector<uint8_t> first = ReadRange(card, recordings[g].start, 512);
        EXPECT_TRUE(std::equal(first.begin() + 310, first.begin() + 316,
                               backup.header.begin() + YQAviHeader::kStartTimeOffset))
            << names[g];
        EXPECT_FALSE(Exists(names[g] + ".partial"));
    }
}

// Mean absolute difference of two luma pictures of the same size.
double MeanDifference(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height) {
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) sum += std::abs(int(a[y * aStride + x]) - int(b[y * bStride + x]));
    return sum / (double(width) * height);
}

// Two-channel recordings: copied whole without a split, else each frame decoded and the chosen
// camera's half encoded again, the file then described as a one-channel recording.
TEST(BackupJob, SplitsTwoChannelRecordingsToTheChosenCamera) {
    TempDir dir;
    const std::string card = MakeCard(dir, "card.img", Card(2, 1280, 480, 1));
    ASSERT_FALSE(card.empty());

    const std::string whole = dir.File("whole");
    ASSERT_TRUE(RunBackup(card, {Group(whole, 0, 2)}, CSourceBoxCtx::kSplitNone).Done());
    const BackupFileContents copied = ReadBackupFile(whole + "-0.avi");
    ASSERT_TRUE(copied.opened);
    EXPECT_EQ(copied.width, 1280u);
    EXPECT_EQ(copied.header[YQAviHeader::kResolutionOffset], ResolutionCode(1280, 480));
    const std::vector<uint8_t> wholeLuma = test::DecodeLuma(dir, whole + "-0.avi");
    const std::size_t frames = copied.frames.size();
    ASSERT_EQ(frames, 10u);
    ASSERT_EQ(wholeLuma.size(), frames * 1280 * 480);

    struct Case {
        int mode;
        int sourceLeft;  // the half the file must show
        int otherLeft;
    };
    for (const Case c : {Case{CSourceBoxCtx::kSplitLeft, 0, 640}, Case{CSourceBoxCtx::kSplitRight, 640, 0}}) {
        SCOPED_TRACE("split mode " + std::to_string(c.mode));
        const std::string base = dir.File("split" + std::to_string(c.mode));
        ASSERT_TRUE(RunBackup(card, {Group(base, 0, 2)}, c.mode).Done());
        const std::string file = base + "-0.avi";
        const BackupFileContents split = ReadBackupFile(file);
        ASSERT_TRUE(split.opened);
        EXPECT_EQ(split.width, 640u);
        EXPECT_EQ(split.height, 480u);
        ASSERT_EQ(split.header.size(), YQAviHeader::kSize);
        EXPECT_EQ(split.header[YQAviHeader::kResolutionOffset], ResolutionCode(640, 480));
        EXPECT_EQ(GetLE32(&split.header[YQAviHeader::kTotalFramesOffset]), frames);
        // The file's first frame carries the JFIF segment in place of the encoder's comment.
        ASSERT_GE(split.frames.size(), 2u);
        const std::vector<uint8_t> jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
        EXPECT_TRUE(std::equal(jfif.begin(), jfif.end(), split.frames[0].begin()));
        EXPECT_FALSE(std::equal(jfif.begin(), jfif.end(), split.frames[1].begin()));

        auto video = Probe(file, "v:0");
        EXPECT_EQ(video["codec_name"], "mjpeg");
        EXPECT_EQ(video["width"], "640");
        EXPECT_EQ(video["height"], "480");
        EXPECT_EQ(video["nb_read_frames"], std::to_string(frames));

        const std::vector<uint8_t> luma = test::DecodeLuma(dir, file);
        ASSERT_EQ(luma.size(), frames * 640 * 480);
        for (std::size_t i = 0; i < frames; ++i) {
            const uint8_t* picture = luma.data() + i * 640 * 480;
            const uint8_t* source = wholeLuma.data() + i * 1280 * 480;
            const double same = MeanDifference(picture, 640, source + c.sourceLeft, 1280, 640, 480);
            const double other = MeanDifference(picture, 640, source + c.otherLeft, 1280, 640, 480);
            EXPECT_LT(same, 3.0) << "frame " << i;
            EXPECT_GT(other, 10.0) << "frame " << i;
            const recsim::ConstPlaneView view{picture, 640, 640, 480};
            EXPECT_EQ(recsim::FramePainter::ReadFrameNumber(view, 0), static_cast<int64_t>(i % 5))
                << "frame " << i;
        }
    }
}

}  // namespace
}  // namespace qrn
