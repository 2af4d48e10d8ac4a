// The repair job run the way the window runs it: a card made by the recorder simulator, the
// worker started on it with a group job, and the card read back afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../recsim/RecsimTestHelpers.h"
#include "../JobTestSupport.h"
#include "TestSupport.h"
#include "container/reader/YQCardAVICodec.h"
#include "jobs/CSourceBoxCtx.h"
#include "platform/DriveList.h"
#include "storage/QDiskSystem.h"

namespace qrn {
namespace {

using recsim::CardImageSpec;
using recsim::RecordingDamage;
using test::HashFileRange;
using test::IndexEntry;
using test::ReadRange;
using test::Tag;
using test::TempDir;
using test::TestJobNotifier;

// Size of one recording's region; the tests treat [start, start + kRegion) as everything a repair
// of that recording may touch.
constexpr int64_t kRegion = 0x8000000;
// Offsets from a region's start of two side-data areas; the first test expects the 0x8000 bytes at
// kIqArea unchanged by a repair and the 0x10000 bytes at kGSensorArea all zero afterwards.
constexpr int64_t kIqArea = 0x7FE8000, kGSensorArea = 0x7FF0000;
// A cut-off recording of n seconds is expected to hold n - 1 full seconds of chunks plus this many
// video chunks, the last of them only partly written.
constexpr uint32_t kPowerLossVideo = 7;  // video chunks of the last second before the cut
// Small cards: room for exactly this many recording regions.
constexpr int64_t kThreeRegionSectors = 0x100400;
constexpr int64_t kTwoRegionSectors = 0xC0400;

// Builds a 640x480 card spec: one or two recordings get the two-region size, any more the
// three-region size. damage maps a recording number to what the simulator breaks in it, so {{0,
// PowerLoss()}} cuts recording 0 short.
CardImageSpec Spec(int recordings, int fps, int seconds, std::map<int, RecordingDamage> damage = {}) {
    CardImageSpec spec;
    spec.sectors = recordings <= 2 ? kTwoRegionSectors : kThreeRegionSectors;
    spec.recordings = recordings;
    spec.recording.width = 640;
    spec.recording.height = 480;
    spec.recording.fps = fps;
    spec.recording.seconds = seconds;
    spec.damage = std::move(damage);
    return spec;
}

// The tests find a recording damaged this way with no index, a zero frame count at header offset
// 48 and a half-written last video chunk.
RecordingDamage PowerLoss() {
    RecordingDamage d;
    d.powerLoss = true;
    return d;
}

// A simulated card image in its own temporary directory, registered as a drive so the worker can
// open it by number; bytes is the image size and serves as the card's end in ContentsOutside.
struct Card {
    TempDir dir;
    std::string path;
    int drive = -1;
    std::vector<int64_t> starts;  // region of recording k (table slot k)
    int64_t bytes = 0;
};

// When the simulator makes no image the path is empty and the card comes back with drive -1, no
// starts and zero bytes, so the callers' checks on starts stop the test.
std::unique_ptr<Card> MakeRepairCard(const CardImageSpec& spec) {
    auto card = std::make_unique<Card>();
    card->path = test::MakeCard(card->dir, "card.img", spec);
    if (card->path.empty()) return card;
    card->drive = platform::DriveList::Instance().AddImage(card->path);
    card->starts = test::RegionStarts(card->path);
    struct stat info {};
    if (::stat(card->path.c_str(), &info) == 0) card->bytes = info.st_size;
    return card;
}

// What a recording's region holds where the repair looks.
struct Region {
    std::vector<uint8_t> header;
    uint32_t movieList = 0;
    std::vector<uint8_t> indexHead;  // the 16 bytes at M + 500
    std::vector<IndexEntry> entries;
};

// Reads a region as the repair lays it out: a 512-byte header whose little-endian word at 504 is
// M, a 16-byte block at M + 500 whose bytes 8..11 are the tag idx1 and 12..15 the index length,
// and the index itself from M + 516. A short header or no idx1 tag leaves the later fields empty,
// as an unrepaired cut-off recording reads.
Region ReadRegion(const std::string& card, int64_t start) {
    Region r;
    r.header = ReadRange(card, start, 512);
    if (r.header.size() != 512) return r;
    r.movieList = GetLE32(&r.header[504]);
    r.indexHead = ReadRange(card, start + r.movieList + 500, 16);
    if (r.indexHead.size() == 16 && Tag(&r.indexHead[8]) == "idx1") {
        const std::vector<uint8_t> index =
            ReadRange(card, start + r.movieList + 516, GetLE32(&r.indexHead[12]));
        r.entries = test::ParseIndex(index.data(), index.size());
    }
    return r;
}

// Positions (from the region start) of the chunks found walking sector-wise from 512, and
// where the last one ends.
struct Chunks {
    std::vector<int64_t> positions;
    int64_t end = 512;
};

// Walks chunk heads from offset 512: each head is a four-character tag and a little-endian size,
// and the walk stops at limit, at a short read or at the first tag other than 00dc or 01wb.
Chunks WalkChunks(const std::string& card, int64_t start, int64_t limit) {
    Chunks chunks;
    for (int64_t at = 512; at < limit;) {
        const std::vector<uint8_t> head = ReadRange(card, start + at, 8);
        if (head.size() < 8 || (Tag(head.data()) != "00dc" && Tag(head.data()) != "01wb")) break;
        chunks.positions.push_back(at);
        // Head plus data, rounded up to a 512-byte boundary: a chunk at 512 with size 1000 takes
        // 1008 bytes, rounded to 1024, so the next head is read at 1536.
        at += (8 + int64_t{GetLE32(&head[4])} + 511) / 512 * 512;
        chunks.end = at;
    }
    return chunks;
}

std::vector<int64_t> ChunkPositions(const std::string& card, int64_t start, int64_t limit) {
    return WalkChunks(card, start, limit).positions;
}

// Overwrites bytes of the image in place at offset at; the ASSERTs fail the test on a failed open
// or a short write.
void PatchCard(const std::string& card, int64_t at, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(card.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

std::vector<uint8_t> LE32(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    PutLE32(bytes.data(), value);
    return bytes;
}

// What the card holds in [from, to): each stretch of written data (the image is sparse) with
// its hash. A write anywhere in the range, even of zeros into a hole, changes it.
struct Extent {
    // at is the stretch's file offset and bytes its length; equality needs all three fields to
    // match, hash included.
    int64_t at, bytes;
    uint64_t hash;
    bool operator==(const Extent&) const = default;
};

// Each data stretch found with SEEK_DATA is ended at the next hole or at to, whichever comes
// first, hashed, and the walk resumes at its end. When SEEK_DATA fails, as it does when no data
// follows, the list ends. Comparing two lists catches both changed bytes and a hole that became
// data.
std::vector<Extent> Contents(const std::string& card, int64_t from, int64_t to) {
    std::vector<Extent> extents;
    const int fd = ::open(card.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return extents;
    for (int64_t at = from; at < to;) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0 || data >= to) break;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        // When the hole lookup fails the stretch is taken to run to the end of the range.
        const int64_t end = std::min<int64_t>(hole < 0 ? to : hole, to);
        extents.push_back({data, end - data, HashFileRange(card, data, end - data)});
        at = end;
    }
    ::close(fd);
    return extents;
}

// The card outside [from, to).
std::vector<Extent> ContentsOutside(const Card& card, int64_t from, int64_t to) {
    // Uses card.bytes as the card's end, which is why the truncating test updates it.
    std::vector<Extent> extents = Contents(card.path, 0, from);
    const std::vector<Extent> after = Contents(card.path, to, card.bytes);
    extents.insert(extents.end(), after.begin(), after.end());
    return extents;
}

// A group job naming one recording by table slot; every other JobGroup field keeps its default.
JobGroup GroupOf(int32_t slot) {
    JobGroup g;
    g.tableSlot = slot;
    return g;
}

// The events the notifier got, kept apart by how they came: progress arrives among the sent ones,
// done and error among the posted ones.
struct RepairRun {
    std::vector<TestJobNotifier::Event> posted, sent;
    std::vector<JobRecording> recordings;
};

// Runs the repair of the groups on the card to its end.
RepairRun RunRepair(const Card& card, std::vector<JobGroup> groups) {
    // The worker is given the card's drive and the groups, then started; the test waits on the
    // notifier for the job's end before copying the events and the worker's recordings. If Start
    // fails the run comes back empty, so the callers' event checks fail as well.
    TestJobNotifier notifier;
    CSourceBoxCtx worker(&notifier);
    worker.SetCardDrive(card.drive);
    worker.SetGroupJob(std::move(groups), AVI_EVENT_REPAIR_BY_GROUP);
    RepairRun run;
    if (!worker.Start()) {
        ADD_FAILURE() << "the worker does not start";
        return run;
    }
    EXPECT_TRUE(notifier.WaitForEnd());
    run.posted = notifier.Posted();
    run.sent = notifier.Sent();
    run.recordings = worker.Recordings();
    return run;
}

// The posted events of a completed repair: the repair's own done message, then the general job
// done, both carrying 0.
const std::vector<TestJobNotifier::Event> kDone{{UM_REPAIR_DONE, 0}, {UM_JOB_DONE, 0}};

// count progress messages carrying 0; a repair sends one at its start and one after each
// recording, so n recordings give n + 1.
std::vector<TestJobNotifier::Event> Progress(int count) {
    return std::vector<TestJobNotifier::Event>(static_cast<std::size_t>(count), {UM_JOB_PROGRESS, 0});
}

TEST(RepairJob, RebuildsTheRecordersIndexAndWritesOnlyTheChosenRecording) {
    const int fps = 30, seconds = 2;
    // Three recordings with 0 and 2 cut off; only the intact recording 1 is repaired, so anything
    // written to the others would show in the outside snapshot.
    auto card = MakeRepairCard(Spec(3, fps, seconds, {{0, PowerLoss()}, {2, PowerLoss()}}));
    ASSERT_GE(card->starts.size(), 3u);
    const int64_t start = card->starts[1];
    const Region before = ReadRegion(card->path, start);
    // An intact recording indexes fps + 1 chunks a second: 2 * 31 = 62 entries here.
    ASSERT_EQ(before.entries.size(), static_cast<std::size_t>(seconds * (fps + 1)));
    // Snapshots of everything outside the region, of the movie data between the header and M + 500
    // and of the IQ area, each compared after the repair.
    const std::vector<Extent> outside = ContentsOutside(*card, start, start + kRegion);
    ASSERT_FALSE(outside.empty());
    const std::vector<Extent> chunks = Contents(card->path, start + 512, start + before.movieList + 500);
    const std::vector<uint8_t> iq = ReadRange(card->path, start + kIqArea, 0x8000);

    const RepairRun run = RunRepair(*card, {GroupOf(1)});
    EXPECT_EQ(run.sent, Progress(2)) << "at the start and after the recording";
    EXPECT_EQ(run.posted, kDone);

    const Region after = ReadRegion(card->path, start);
    ASSERT_EQ(after.entries.size(), before.entries.size());
    for (std::size_t i = 0; i < after.entries.size(); ++i) {
        EXPECT_EQ(after.entries[i].tag, before.entries[i].tag) << i;
        // Whatever the flags were before, every rebuilt entry carries 0x10; tag, offset and size
        // must match the recorder's own index.
        EXPECT_EQ(after.entries[i].flags, 0x10u) << i;
        EXPECT_EQ(after.entries[i].offset, before.entries[i].offset) << i;
        EXPECT_EQ(after.entries[i].size, before.entries[i].size) << i;
    }
    EXPECT_EQ(after.indexHead, before.indexHead);
    // The header counts one frame more than the video chunks: 30 * 2 + 1 = 61.
    const uint32_t frames = fps * seconds + 1;
    const struct {
        int offset;
        uint32_t value;
    } fields[] = {{48, frames}, {140, frames}, {408, frames * 32 / fps}, {504, before.movieList}};
    for (const auto& f : fields)
        EXPECT_EQ(GetLE32(&after.header[f.offset]), f.value) << "offset " << f.offset;

    EXPECT_EQ(ReadRange(card->path, start + kGSensorArea, 0x10000), std::vector<uint8_t>(0x10000, 0));
    EXPECT_EQ(ReadRange(card->path, start + kIqArea, 0x8000), iq) << "the IQ area is kept";
    EXPECT_TRUE(Contents(card->path, start + 512, start + before.movieList + 500) == chunks)
        << "the chunks are kept";
    EXPECT_TRUE(ContentsOutside(*card, start, start + kRegion) == outside)
        << "nothing written outside the region";

    ASSERT_EQ(run.recordings.size(), 3u);
    // Recordings lists all three slots, but only the repaired slot 1 carries frames.
    for (const JobRecording& r : run.recordings)
        EXPECT_EQ(r.TotalFrames(), r.slot == 1 ? frames : 0u) << "slot " << r.slot;
}

TEST(RepairJob, CutOffRecordingsGetTheirSecondsAndCountsBack) {
    struct Case {
        int fps;
        std::vector<int> perSecond;
    };
    // At 25 fps the sound of a frame count is a 25th of a second per frame, not a 30th.
    const Case cases[] = {{30, {30, 30, 6}}, {25, {25, 25, 6}}, {15, {15, 15, 6}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps");
        const int seconds = 3;
        // Two cut-off recordings of three seconds, both repaired in one job, so progress comes
        // three times.
        auto card = MakeRepairCard(Spec(2, c.fps, seconds, {{0, PowerLoss()}, {1, PowerLoss()}}));
        ASSERT_GE(card->starts.size(), 2u);
        std::vector<std::vector<int64_t>> chunks;
        for (int k = 0; k < 2; ++k) {
            const Region before = ReadRegion(card->path, card->starts[k]);
            // Before the repair there is no index and the frame count at 48 is 0.
            EXPECT_TRUE(before.entries.empty());
            EXPECT_EQ(GetLE32(&before.header[48]), 0u);
            chunks.push_back(ChunkPositions(card->path, card->starts[k], before.movieList + 500));
            // Two full seconds of fps + 1 chunks plus the seven video chunks: 62 + 7 = 69 at 30
            // fps.
            ASSERT_EQ(chunks[k].size(),
                      static_cast<std::size_t>((seconds - 1) * (c.fps + 1) + kPowerLossVideo));
        }

        const RepairRun run = RunRepair(*card, {GroupOf(0), GroupOf(1)});
        EXPECT_EQ(run.sent, Progress(3));
        EXPECT_EQ(run.posted, kDone);

        for (int k = 0; k < 2; ++k) {
            const Region after = ReadRegion(card->path, card->starts[k]);
            EXPECT_EQ(FramesPerSecond(after.entries), c.perSecond);
            // Every entry but the half-written last video chunk, at its chunk's position.
            ASSERT_EQ(after.entries.size(), chunks[k].size() - 1);
            for (std::size_t i = 0; i < after.entries.size(); ++i)
                EXPECT_EQ(int64_t{after.entries[i].offset} + 508, chunks[k][i]) << i;
            const uint32_t frames =
                static_cast<uint32_t>((seconds - 1) * c.fps) + kPowerLossVideo;  // 1 + indexed
            EXPECT_EQ(GetLE32(&after.header[48]), frames);
            EXPECT_EQ(GetLE32(&after.header[140]), frames);
            EXPECT_EQ(GetLE32(&after.header[408]), frames * 32 / static_cast<uint32_t>(c.fps));
            // After the repair the block at M + 500 opens with the tag 00dc and the size 0x10.
            EXPECT_EQ(Tag(after.indexHead.data()), "00dc");
            EXPECT_EQ(GetLE32(&after.indexHead[4]), 0x10u);
        }
        for (const JobRecording& r : run.recordings)
            EXPECT_EQ(r.TotalFrames(), static_cast<uint32_t>((seconds - 1) * c.fps) + kPowerLossVideo);
    }
}

TEST(RepairJob, ShortSecondsAreStretchedAboveTwentyFramesASecond) {
    struct Case {
        int fps;
        std::vector<int> perSecond;
        uint32_t frames;
    };
    // At 30 fps the damaged second comes back as a full 30 and the header counts 90 + 1 = 91; at
    // 20 fps it stays at 15 and the count is 55 + 1 = 56.
    const Case cases[] = {{30, {30, 30, 30}, 91}, {20, {20, 15, 20}, 56}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps");
        RecordingDamage shortSecond;
        shortSecond.shortSecond = true;
        auto card = MakeRepairCard(Spec(1, c.fps, 3, {{0, shortSecond}}));
        ASSERT_FALSE(card->starts.empty());
        const RepairRun run = RunRepair(*card, {GroupOf(0)});
        EXPECT_EQ(run.posted, kDone);
        const Region after = ReadRegion(card->path, card->starts[0]);
        EXPECT_EQ(FramesPerSecond(after.entries), c.perSecond);
        EXPECT_EQ(GetLE32(&after.header[48]), c.frames);
    }
}

TEST(RepairJob, ARepairedCutOffRecordingPlaysInFfprobeWithTheRepairsFrameCount) {
    const int fps = 30, seconds = 3;
    auto card = MakeRepairCard(Spec(1, fps, seconds, {{0, PowerLoss()}}));
    ASSERT_FALSE(card->starts.empty());
    const int64_t start = card->starts[0];
    const RepairRun run = RunRepair(*card, {GroupOf(0)});
    ASSERT_EQ(run.posted, kDone);
    ASSERT_EQ(run.recordings.size(), 1u);
    const uint32_t frames = run.recordings[0].TotalFrames();
    // Two full seconds plus the seven video chunks of the cut one: 60 + 7 = 67.
    EXPECT_EQ(frames, static_cast<uint32_t>((seconds - 1) * fps) + kPowerLossVideo);

    // The recording as a sparse file: its header and the indexed chunks, then the index at
    // M + 500; the half-written chunk the index leaves out stays on the card.
    const Region after = ReadRegion(card->path, start);
    ASSERT_FALSE(after.entries.empty());
    // The end of the furthest indexed chunk, each padded to 512 as WalkChunks pads it; starting at
    // 512 keeps the header in the copy.
    int64_t dataEnd = 512;
    for (const IndexEntry& e : after.entries)
        dataEnd =
            std::max<int64_t>(dataEnd, 508 + int64_t{e.offset} + (8 + int64_t{e.size} + 511) / 512 * 512);
    const uint32_t indexBytes = GetLE32(&after.indexHead[12]);
    const std::string cut = card->dir.File("cut.avi");
    // The file gets the header and data at 0 and the index at M + 500 with a hole between, so its
    // offsets match the region's.
    const int fd = ::open(cut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> data = ReadRange(card->path, start, static_cast<std::size_t>(dataEnd));
    const std::vector<uint8_t> index = ReadRange(card->path, start + after.movieList + 500, 16 + indexBytes);
    EXPECT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    EXPECT_EQ(::pwrite(fd, index.data(), index.size(), after.movieList + 500),
              static_cast<ssize_t>(index.size()));
    ::close(fd);

    // The header counts one frame more than the index lists, as the recorder counts. (ffmpeg
    // also meets the 16-byte "00dc" that closes the movie list, as in the recorder's own
    // recordings, and says it holds no picture: that is not counted.)
    const test::CommandResult probe = test::RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,nb_frames,nb_read_frames "
        "-of default=nw=1 '" +
        cut + "'");
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(probe.out, "codec_name=mjpeg\nnb_frames=" + std::to_string(frames) +
                             "\nnb_read_frames=" + std::to_string(frames - 1) + "\n");
    // The audio stream of the rebuilt file must read as IMA ADPCM.
    const auto audio = test::ProbeStream(cut, "a:0");
    EXPECT_EQ(audio.count("codec_name") ? audio.at("codec_name") : "", "adpcm_ima_wav");

    // The player's own card reader finds the index on the card and seeks through it.
    QDiskSystem volume;
    // The image is opened as a volume so the player's reader goes through the card's own table.
    ASSERT_EQ(volume.Init(card->path), 0);
    {
        YQCardAVICodec codec(&volume);
        ASSERT_EQ(codec.AVIDec::Open("PICT0001", true), 0);
        EXPECT_EQ(codec.GetTotalFrames(), frames);
        EXPECT_EQ(codec.GetIndexCount(), after.entries.size());
        // Seeking to frame 30 must land on 30, the first frame of the second second.
        EXPECT_EQ(codec.SeekVideo(static_cast<uint32_t>(fps)), fps) << "the second second starts at frame 30";
        // The codec's own scope ends before the volume it reads from is closed.
        codec.AVIDec::Close();
    }
    volume.CloseAll();
}

TEST(RepairJob, AHeaderThatPutsTheIndexOutsideTheRegionIsLeftAlone) {
    struct Case {
        const char* what;
        int offset;
        std::vector<uint8_t> bytes;
    };
    // Each case breaks one header field of recording 0. The 4 GiB case puts M + 500 at exactly
    // 0xFFFFFE0C + 500 = 0x100000000; the sector case puts it at 0x1001F4, which is not a multiple
    // of 512.
    const Case cases[] = {
        {"movie list size 0", 504, LE32(0)},
        {"index on the side data", 504, LE32(static_cast<uint32_t>(kIqArea - 500))},
        {"index past the region", 504, LE32(static_cast<uint32_t>(kRegion + 0x100000 - 500))},
        {"index past 4 GiB", 504, LE32(0xFFFFFE0Cu)},
        {"index off a sector boundary", 504, LE32(0x100000)},
        {"frame rate 0", 132, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto card = MakeRepairCard(Spec(2, 30, 2, {{0, PowerLoss()}, {1, PowerLoss()}}));
        ASSERT_GE(card->starts.size(), 2u);
        PatchCard(card->path, card->starts[0] + c.offset, c.bytes);
        // Recording 0's whole region, compared byte for byte after the job.
        const std::vector<Extent> untouched =
            Contents(card->path, card->starts[0], card->starts[0] + kRegion);

        const RepairRun run = RunRepair(*card, {GroupOf(0), GroupOf(1)});
        EXPECT_EQ(run.posted, kDone) << "the other recording is still repaired";
        EXPECT_TRUE(Contents(card->path, card->starts[0], card->starts[0] + kRegion) == untouched)
            << "not a byte written";
        // Recording 1 still comes back as one full second and the cut one: 30 + 7 = 37.
        EXPECT_EQ(GetLE32(&ReadRegion(card->path, card->starts[1]).header[48]), 30u + kPowerLossVideo);
    }
}

TEST(RepairJob, AChunkSizeThatStepsPastTheMovieDataEndsTheData) {
    struct Case {
        const char* what;
        uint32_t size;  // of the fourth chunk; 0: its distance to the index position plus one
    };
    // Each size makes chunk 3 reach past the movie data: 8 + 0xFFFFFFF0 no longer fits in 32 bits,
    // 0x7FF0000 reaches beyond kGSensorArea, and the computed size ends one byte past M + 500.
    const Case cases[] = {
        {"past 4 GiB", 0xFFFFFFF0u}, {"past the side data", 0x7FF0000u}, {"into the index", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto card = MakeRepairCard(Spec(1, 30, 2, {{0, PowerLoss()}}));
        ASSERT_FALSE(card->starts.empty());
        const int64_t start = card->starts[0];
        const Region before = ReadRegion(card->path, start);
        const std::vector<int64_t> chunks = ChunkPositions(card->path, start, before.movieList + 500);
        ASSERT_GT(chunks.size(), 4u);
        const uint32_t size =
            c.size != 0 ? c.size : static_cast<uint32_t>(int64_t{before.movieList} + 500 - chunks[3] - 8 + 1);
        // The chunk's size is the word 4 bytes into its head.
        PatchCard(card->path, start + chunks[3] + 4, LE32(size));
        const std::vector<Extent> movieData =
            Contents(card->path, start + 512, start + before.movieList + 500);

        const RepairRun run = RunRepair(*card, {GroupOf(0)});
        EXPECT_EQ(run.posted, kDone);
        const Region after = ReadRegion(card->path, start);
        // Chunks 0 to 2 were found; the last of them may be half written and is left out.
        ASSERT_EQ(after.entries.size(), 2u);
        // Entry 1 still points at chunk 1, offset plus 508 giving its position.
        EXPECT_EQ(int64_t{after.entries[1].offset} + 508, chunks[1]);
        // One more than the two indexed chunks.
        EXPECT_EQ(GetLE32(&after.header[48]), 3u);
        // The repair leaves the movie data, the corrupt size included, byte for byte.
        EXPECT_TRUE(Contents(card->path, start + 512, start + before.movieList + 500) == movieData);
    }
}

TEST(RepairJob, AFailedCardAccessEndsTheJobWithAnError) {
    auto card = MakeRepairCard(Spec(2, 30, 2, {{0, PowerLoss()}, {1, PowerLoss()}}));
    ASSERT_GE(card->starts.size(), 2u);
    // The second recording's region ends early: its side data and most of its chunks are gone.
    const int64_t cutAt = card->starts[1] + 0x10000;
    ASSERT_EQ(::truncate(card->path.c_str(), cutAt), 0);
    card->bytes = cutAt;

    const RepairRun run = RunRepair(*card, {GroupOf(0), GroupOf(1)});
    // Only an error is posted: neither done message follows.
    EXPECT_EQ(run.posted, (std::vector<TestJobNotifier::Event>{{UM_JOB_ERROR, CSourceBoxCtx::kJobFailed}}));
    EXPECT_EQ(run.sent, Progress(2)) << "the first recording was repaired";
    struct stat info {};
    ASSERT_EQ(::stat(card->path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, cutAt) << "nothing is written past the card's end";
    // Recording 0 was repaired before the failure: 30 + 7 = 37.
    EXPECT_EQ(GetLE32(&ReadRegion(card->path, card->starts[0]).header[48]), 30u + kPowerLossVideo);
}

TEST(RepairJob, StopEndsTheJobBetweenRecordings) {
    auto card = MakeRepairCard(Spec(3, 30, 2, {{0, PowerLoss()}, {1, PowerLoss()}, {2, PowerLoss()}}));
    ASSERT_GE(card->starts.size(), 3u);
    // Everything from recording 1's region to the card's end, compared after the stop.
    const std::vector<Extent> rest = Contents(card->path, card->starts[1], card->bytes);

    TestJobNotifier notifier;
    CSourceBoxCtx worker(&notifier);
    std::mutex lock;
    std::condition_variable changed;
    // Progress messages seen, guarded by lock for the waiting test thread.
    int sends = 0;
    // The progress after the first recording holds the worker until Stop has asked it to end.
    notifier.onEvent = [&](uint32_t number) {
        if (number != UM_JOB_PROGRESS) return;
        {
            std::lock_guard<std::mutex> hold(lock);
            ++sends;
        }
        changed.notify_all();
        // The second progress comes after recording 0; the callback keeps the worker there while
        // the test thread, woken by the count reaching 2, calls Stop, so the worker is stopped
        // before it reaches recording 1.
        if (sends == 2)
            while (worker.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    worker.SetCardDrive(card->drive);
    worker.SetGroupJob({GroupOf(0), GroupOf(1), GroupOf(2)}, AVI_EVENT_REPAIR_BY_GROUP);
    ASSERT_TRUE(worker.Start());
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(120), [&] { return sends >= 2; }));
    }
    worker.Stop(-1);
    // A stopped job still posts both done messages, after only two progress messages.
    EXPECT_EQ(notifier.Posted(), kDone);
    EXPECT_EQ(notifier.Sent(), Progress(2));
    EXPECT_EQ(GetLE32(&ReadRegion(card->path, card->starts[0]).header[48]), 30u + kPowerLossVideo);
    EXPECT_TRUE(Contents(card->path, card->starts[1], card->bytes) == rest)
        << "the later recordings are untouched";
}

}  // namespace
}  // namespace qrn
