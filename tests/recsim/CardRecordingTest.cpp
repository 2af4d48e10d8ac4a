// Recordings written into card images: the recorder's layout in each region, what ffmpeg makes
// of a recording cut out of the card, the damage options, the GPS track and the GPS log.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "CardImageBuilder.h"
#include "FramePainter.h"
#include "RecsimTestHelpers.h"
#include "SideDataMaker.h"
#include "ToneMaker.h"
#include "container/sidedata/GSensorSample.h"
#include "container/sidedata/GpsLog.h"
#include "container/sidedata/GpsRecord.h"
#include "container/sidedata/IqRecord.h"
#include "platform/DriveList.h"
#include "storage/CardLayout.h"

namespace qrn::test {
namespace {

using recsim::CardImageSpec;
using recsim::RecordingDamage;

// These are the offsets of the IQ, G-sensor and GPS side-data areas from each recording's region
// start. The IQ offset also ends the chunk walk when a recording has no index.
constexpr int64_t kIqArea = 0x7FE8000, kGSensorArea = 0x7FF0000, kGpsArea = 0x7FF8000;

// Describes a card with count identical recordings of the given size, rate and length, with no
// damage and no GPS log.
CardImageSpec Recordings(int count, int width, int height, int fps, int seconds) {
    CardImageSpec spec;
    spec.recordings = count;
    spec.recording.width = width;
    spec.recording.height = height;
    spec.recording.fps = fps;
    spec.recording.seconds = seconds;
    return spec;
}

// One card recording read back as the recorder's readers see it.
struct CardRecording {
    // Every member but the header stays empty when the first 512 bytes cannot be read.
    std::vector<uint8_t> header;
    uint32_t movieList = 0;            // M
    std::vector<uint8_t> indexSector;  // the 16 bytes at M + 500
    std::vector<IndexEntry> entries;   // empty when there is no "idx1"
    std::vector<IndexEntry> walked;    // chunks found walking from 512 sector-wise as the repair does
    std::map<int64_t, std::vector<uint8_t>> areas;  // the side-data areas' first sectors
};

// Reads M from header offset 504 and the 16-byte index sector at M + 500. That sector holds a
// "00dc" tag, the size 0x10, "idx1" and the index length n. The n bytes of entries follow at M +
// 516.
CardRecording ReadCardRecording(const std::string& card, int64_t start) {
    CardRecording r;
    r.header = ReadRange(card, start, 512);
    if (r.header.size() != 512) return r;
    r.movieList = GetLE32(&r.header[504]);
    r.indexSector = ReadRange(card, start + r.movieList + 500, 16);
    if (r.indexSector.size() == 16 && Tag(&r.indexSector[8]) == "idx1") {
        const uint32_t n = GetLE32(&r.indexSector[12]);
        const std::vector<uint8_t> index = ReadRange(card, start + r.movieList + 516, n);
        r.entries = ParseIndex(index.data(), index.size());
    }
    // Stop where an index sector begins: its dummy "00dc" header and its entries look like chunks.
    const int64_t end = r.entries.empty() ? kIqArea : int64_t{r.movieList} + 500;
    for (int64_t at = 512; at < end;) {
        const std::vector<uint8_t> head = ReadRange(card, start + at, 8);
        if (head.size() < 8) break;
        const std::string tag = Tag(head.data());
        if (tag != "00dc" && tag != "01wb") break;
        const uint32_t size = GetLE32(&head[4]);
        // The offset is counted from the "movi" tag at 508, as idx1 offsets are, so walked and
        // indexed entries compare directly. Flags are left 0.
        r.walked.push_back({tag, 0, static_cast<uint32_t>(at - 508), size});
        // Each chunk occupies whole sectors. A chunk of size 1000 takes 8 + 1000 = 1008 bytes,
        // which rounds up to 1024, so the next chunk is read one sector boundary further on.
        at += (8 + static_cast<int64_t>(size) + 511) / 512 * 512;
    }
    for (int64_t area : {kIqArea, kGSensorArea, kGpsArea}) r.areas[area] = ReadRange(card, start + area, 512);
    return r;
}

// Each area keeps its byte count at offset 4. The records start after headerBytes: 8 for GPS and
// G-sensor, and 12 for IQ, whose header carries one more word at offset 8.
std::vector<uint8_t> AreaRecords(const std::string& card, int64_t start, int64_t area,
                                 std::size_t headerBytes) {
    const std::vector<uint8_t> head = ReadRange(card, start + area, 512);
    if (head.size() < 8) return {};
    return ReadRange(card, start + area + static_cast<int64_t>(headerBytes), GetLE32(&head[4]));
}

// The bytes of a card recording from its region start to the end of its index, as a file.
std::string CutOut(const TempDir& dir, const std::string& card, int64_t start, const std::string& name) {
    // The file length M + 516 + n covers the header, the chunks, the index sector and the index.
    // That is 8 bytes more than the RIFF size checked in the layout test.
    const CardRecording r = ReadCardRecording(card, start);
    const uint32_t n = GetLE32(&r.indexSector[12]);
    const std::string path = dir.File(name);
    EXPECT_TRUE(WriteWhole(path, ReadRange(card, start, r.movieList + 516 + n)));
    return path;
}

// Two 1280x720 recordings at 30 fps for 2 s: 60 frames, with 64 GPS bytes recorded at header
// offset 408.
TEST(CardRecordingTest, RegionsHoldTheRecordersLayout) {
    TempDir dir;
    const int fps = 30, seconds = 2;
    const std::string card = MakeCard(dir, "card.img", Recordings(2, 1280, 720, fps, seconds));
    ASSERT_FALSE(card.empty());
    const std::vector<int64_t> starts = RegionStarts(card);
    ASSERT_GE(starts.size(), 3u);
    const uint32_t frames = fps * seconds;
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE("recording " + std::to_string(k));
        const CardRecording r = ReadCardRecording(card, starts[k]);
        ASSERT_EQ(r.header.size(), 512u);
        const uint8_t* h = r.header.data();
        EXPECT_EQ(Tag(h), "RIFF");
        // Offsets 48 and 140 hold the frame count, 64 and 68 the picture size, and 408 the GPS
        // byte count.
        const struct {
            int offset;
            uint32_t value;
        } fields[] = {{48, frames}, {64, 1280}, {68, 720}, {140, frames}, {408, seconds * 32u}};
        for (const auto& f : fields) EXPECT_EQ(GetLE32(h + f.offset), f.value) << "offset " << f.offset;
        EXPECT_EQ(h[132], fps);
        // Bytes 310 to 315 hold the start time, whose fifth byte advances by one with each
        // recording. Bytes 317 to 319 are the G-sensor header bytes read in the drive test.
        EXPECT_EQ(std::vector<uint8_t>(h + 310, h + 316),
                  (std::vector<uint8_t>{26, 12, 1, 8, static_cast<uint8_t>(k), 0}))
            << "one minute per recording";
        EXPECT_EQ(std::vector<uint8_t>(h + 317, h + 320), (std::vector<uint8_t>{10, 12, 14}));
        EXPECT_EQ(h[321], 1) << "the first four recordings share a group";
        EXPECT_EQ(Tag(h + 500), "LIST");
        EXPECT_EQ(Tag(h + 508), "movi");

        // The index sector at M + 500 closes the movie list with a dummy "00dc" header.
        EXPECT_EQ((r.movieList + 500) % 512, 0u);
        ASSERT_EQ(r.indexSector.size(), 16u);
        EXPECT_EQ(Tag(r.indexSector.data()), "00dc");
        EXPECT_EQ(GetLE32(&r.indexSector[4]), 0x10u);
        EXPECT_EQ(Tag(&r.indexSector[8]), "idx1");
        const uint32_t n = GetLE32(&r.indexSector[12]);
        // Each second holds fps video entries and one audio entry, 16 bytes each. Here that is 16
        // * 2 * 31 = 992.
        EXPECT_EQ(n, 16u * seconds * (fps + 1));
        // The RIFF size excludes the 8-byte "RIFF" header, so it equals M + 516 + n - 8.
        EXPECT_EQ(GetLE32(h + 4), r.movieList + 508 + n) << "the RIFF chunk ends with the index";

        // Every chunk starts a sector; the index lists them in order: a second of video, then
        // its audio chunk; walking the chunks sector-wise finds the same ones.
        ASSERT_EQ(r.entries.size(), static_cast<std::size_t>(seconds * (fps + 1)));
        EXPECT_EQ(FramesPerSecond(r.entries), std::vector<int>(seconds, fps));
        for (const IndexEntry& e : r.entries) {
            EXPECT_EQ((508 + e.offset) % 512, 0u);
            EXPECT_EQ(e.flags, 0x10u);
            if (e.tag == "01wb") {
                EXPECT_EQ(e.size, 8192u);
            }
        }
        ASSERT_EQ(r.walked.size(), r.entries.size());
        for (std::size_t i = 0; i < r.entries.size(); ++i) {
            EXPECT_EQ(r.walked[i].tag, r.entries[i].tag) << i;
            EXPECT_EQ(r.walked[i].offset, r.entries[i].offset) << i;
            EXPECT_EQ(r.walked[i].size, r.entries[i].size) << i;
        }
        // The first frame's data begins after the 8-byte chunk header at 512.
        const std::vector<uint8_t> firstFrame = ReadRange(card, starts[k] + 520, 20);
        EXPECT_TRUE(
            std::equal(firstFrame.begin(), firstFrame.end(), std::begin(recsim::MjpegFrameMaker::kPreamble)));

        // Side-data areas: signature and byte count in each; one fix and one IQ record at the first
        // frame of every second, ten G-sensor samples per second.
        const struct {
            // These are the side-data byte counts per second: 24 for an IQ record, 80 for ten
            // G-sensor samples, and 32 for a GPS fix.
            int64_t area;
            const char* signature;
            uint32_t bytes;
        } areas[] = {{kIqArea, "YQIQ", seconds * 24u},
                     {kGSensorArea, "YQGS", seconds * 80u},
                     {kGpsArea, "YQGI", seconds * 32u}};
        for (const auto& a : areas) {
            const std::vector<uint8_t>& sector = r.areas.at(a.area);
            ASSERT_EQ(sector.size(), 512u);
            EXPECT_EQ(Tag(sector.data()), a.signature);
            EXPECT_EQ(GetLE32(&sector[4]), a.bytes) << a.signature;
        }
        EXPECT_EQ(GetLE32(&r.areas.at(kIqArea)[8]), recsim::SideDataMaker::kIqExtra);
        const std::vector<uint8_t> gps = AreaRecords(card, starts[k], kGpsArea, 8);
        const std::vector<uint8_t> iq = AreaRecords(card, starts[k], kIqArea, 12);
        for (int s = 0; s < seconds; ++s) {
            // The fix and the IQ record of second s point at that second's first frame: for 30
            // fps, frames 0 and 30.
            EXPECT_EQ(GpsRecord::Parse(&gps[32 * s]).index, s * fps);
            EXPECT_EQ(iq_record::Index(&iq[24 * s]), s * fps);
        }
    }
}

// Two 640x480 recordings at 25 fps for 2 s are cut out into files. ffprobe and ffmpeg must then
// see 50 MJPEG frames and IMA ADPCM audio at 16160 Hz.
TEST(CardRecordingTest, FfmpegPlaysARecordingCutOutOfTheCard) {
    TempDir dir;
    const int fps = 25, seconds = 2;
    const std::string card = MakeCard(dir, "card.img", Recordings(2, 640, 480, fps, seconds));
    ASSERT_FALSE(card.empty());
    const std::vector<int64_t> starts = RegionStarts(card);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE("recording " + std::to_string(k));
        const std::string cut = CutOut(dir, card, starts[k], "cut" + std::to_string(k) + ".avi");
        // The index entries look like chunks to ffmpeg's resync; those bogus packets do not decode.
        auto video = ProbeStream(cut, "v:0");
        EXPECT_EQ(video["codec_name"], "mjpeg");
        EXPECT_EQ(video["r_frame_rate"], std::to_string(fps) + "/1");
        EXPECT_EQ(video["nb_read_frames"], std::to_string(fps * seconds));
        auto audio = ProbeStream(cut, "a:0");
        EXPECT_EQ(audio["codec_name"], "adpcm_ima_wav");
        EXPECT_EQ(audio["sample_rate"], "16160");

        const std::vector<uint8_t> luma = DecodeLuma(dir, cut);
        const std::size_t picture = 640 * 480;
        ASSERT_GE(luma.size(), picture * fps * seconds);
        // The number painted into each frame, read back from the decoded luma, must count 0, 1, 2
        // and so on in order. This proves no frame is lost, doubled or reordered.
        for (int i = 0; i < fps * seconds; ++i)
            ASSERT_EQ(recsim::FramePainter::ReadFrameNumber({luma.data() + i * picture, 640, 640, 480}, 0),
                      i);

        const std::vector<int16_t> sound = DecodeSound(dir, cut);
        ASSERT_GE(sound.size(), static_cast<std::size_t>(seconds) * recsim::ToneMaker::kSampleRate);
        // Counting upward zero crossings over the first second's samples measures the tone, to
        // within 2 Hz.
        EXPECT_NEAR(UpwardCrossings(sound, 0, recsim::ToneMaker::kSampleRate),
                    recsim::ToneMaker::Frequency(k), 2)
            << "each recording has its own tone";
    }
    EXPECT_NE(recsim::ToneMaker::Frequency(0), recsim::ToneMaker::Frequency(1));
}

// A damage option paired with the checks that the damaged recording must pass.
struct DamageCase {
    const char* name;
    RecordingDamage damage;
    std::function<void(const std::string& card, int64_t start, const CardRecording& r)> check;
};

constexpr int kFps = 30, kSeconds = 3;

// This is what an undamaged recording of kFps frames for kSeconds looks like in the header and in
// its index.
void ExpectIntact(const CardRecording& r) {
    EXPECT_EQ(Tag(r.header.data()), "RIFF");
    EXPECT_EQ(GetLE32(&r.header[48]), static_cast<uint32_t>(kFps * kSeconds));
    EXPECT_EQ(FramesPerSecond(r.entries), std::vector<int>(kSeconds, kFps));
}

const DamageCase kDamageCases[] = {
    {"PowerLoss",
     {.powerLoss = true},
     [](const std::string& card, int64_t start, const CardRecording& r) {
         // A power loss leaves the header's frame and GPS counts at zero, as they were before the
         // recording was closed.
         for (int offset : {48, 140, 408}) EXPECT_EQ(GetLE32(&r.header[offset]), 0u) << "offset " << offset;
         // No index was written, so M is the one reserved at the start. The 512 bytes at M + 500
         // stay zero, and the reader falls back to walking as far as the IQ area.
         EXPECT_EQ(r.movieList + 500, 0x7F00000u) << "M as reserved when the recording began";
         EXPECT_EQ(ReadRange(card, start + r.movieList + 500, 512), std::vector<uint8_t>(512, 0))
             << "no index";
         EXPECT_TRUE(r.entries.empty());
         // Whole seconds, then 7 frames of the last one, no audio after them.
         std::vector<int> expected(kSeconds - 1, kFps);
         expected.push_back(recsim::kPowerLossFrames);
         EXPECT_EQ(FramesPerSecond(r.walked), expected);
         ASSERT_FALSE(r.walked.empty());
         const IndexEntry& last = r.walked.back();
         EXPECT_EQ(last.tag, "00dc");
         const std::vector<uint8_t> data = ReadRange(card, start + 508 + last.offset + 8, last.size);
         ASSERT_EQ(data.size(), last.size);
         EXPECT_TRUE(
             std::equal(data.begin(), data.begin() + 20, std::begin(recsim::MjpegFrameMaker::kPreamble)));
         // The last chunk's size is its full size, but only its first half holds data.
         EXPECT_TRUE(std::all_of(data.begin() + last.size / 2, data.end(), [](uint8_t b) { return b == 0; }))
             << "the last frame was cut mid-write";
         EXPECT_EQ(Tag(r.areas.at(kGpsArea).data()), "YQGI") << "side data up to the cut";
         EXPECT_EQ(GetLE32(&r.areas.at(kGpsArea)[4]), kSeconds * 32u);
     }},
    {"ShortSecond",
     {.shortSecond = true},
     [](const std::string&, int64_t, const CardRecording& r) {
         const std::vector<int> expected{kFps, kFps - recsim::kShortSecondMissing, kFps};
         EXPECT_EQ(FramesPerSecond(r.entries), expected);
         EXPECT_EQ(FramesPerSecond(r.walked), expected);
         // Only the frame count loses the missing frames. The GPS count at 408 still covers all
         // three seconds.
         EXPECT_EQ(GetLE32(&r.header[48]), static_cast<uint32_t>(3 * kFps - recsim::kShortSecondMissing));
         EXPECT_EQ(GetLE32(&r.header[408]), kSeconds * 32u);
     }},
    {"DuplicateIndex",
     {.duplicateIndex = true},
     [](const std::string&, int64_t, const CardRecording& r) {
         EXPECT_EQ(FramesPerSecond(r.entries), std::vector<int>(kSeconds, kFps))
             << "the repeat fills its second";
         // One chunk's entry appears twice in a row. The walk finds each chunk once, so it has one
         // entry fewer, while the index and the header still count the full kFps per second.
         EXPECT_EQ(r.walked.size() + 1, r.entries.size()) << "one chunk fewer than entries";
         const uint32_t f = recsim::kDamagedFrame;
         EXPECT_EQ(r.entries[f].offset, r.entries[f + 1].offset);
         EXPECT_EQ(r.entries[f].size, r.entries[f + 1].size);
         std::set<uint32_t> offsets;
         for (const IndexEntry& e : r.entries) offsets.insert(e.offset);
         EXPECT_EQ(offsets.size() + 1, r.entries.size()) << "only that chunk is listed twice";
         EXPECT_EQ(GetLE32(&r.header[48]), static_cast<uint32_t>(kFps * kSeconds))
             << "the repeat counts as a frame";
     }},
    {"MisalignedIndex",
     {.misalignedIndex = true},
     [](const std::string&, int64_t, const CardRecording& r) {
         ASSERT_EQ(r.entries.size(), r.walked.size());
         for (std::size_t i = 0; i < r.entries.size(); ++i) {
             const bool damaged = i == recsim::kDamagedFrame;
             // The damaged entry's offset points kMisalignBytes past the sector where the walk
             // finds the real chunk. All other entries match the walk.
             EXPECT_EQ((508 + r.entries[i].offset) % 512, damaged ? uint32_t(recsim::kMisalignBytes) : 0u)
                 << i;
             EXPECT_EQ(r.entries[i].offset, r.walked[i].offset + (damaged ? recsim::kMisalignBytes : 0)) << i;
         }
     }},
    {"ZeroHeader",
     {.zeroHeader = true},
     [](const std::string& card, int64_t start, const CardRecording& r) {
         // Zeroing the header loses M as well. The chunks from 512 and the side-data areas are
         // left as written.
         EXPECT_EQ(r.header, std::vector<uint8_t>(512, 0));
         EXPECT_EQ(Tag(ReadRange(card, start + 512, 4).data()), "00dc") << "the chunks stay";
         EXPECT_EQ(Tag(r.areas.at(kGpsArea).data()), "YQGI") << "the side data stays";
     }},
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

class CardDamageTest : public ::testing::TestWithParam<DamageCase> {};

// Damages only the second of three recordings (index 1). The recordings on either side must stay
// intact, which shows the damage does not spill into neighbouring regions.
TEST_P(CardDamageTest, DamagesOnlyTheRecordingItNames) {
    TempDir dir;
    CardImageSpec spec = Recordings(3, 640, 480, kFps, kSeconds);
    spec.damage[1] = GetParam().damage;
    const std::string card = MakeCard(dir, "card.img", spec);
    ASSERT_FALSE(card.empty());
    const std::vector<int64_t> starts = RegionStarts(card);
    ASSERT_GE(starts.size(), 3u);
    ExpectIntact(ReadCardRecording(card, starts[0]));
    ExpectIntact(ReadCardRecording(card, starts[2]));
    GetParam().check(card, starts[1], ReadCardRecording(card, starts[1]));
}

// Each instance is named after its case, as in
// Damage/CardDamageTest.DamagesOnlyTheRecordingItNames/PowerLoss.
INSTANTIATE_TEST_SUITE_P(Damage, CardDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses a flat-earth approximation of 111320 m per degree of latitude, with longitude scaled by the
// cosine of the latitude. For example, 0.0001 degrees north is about 11.1 m.
double MetresBetween(const GpsValEntry& a, const GpsValEntry& b) {
    const double north = (b.latitude - a.latitude) * 111320.0;
    const double east =
        (b.longitude - a.longitude) * 111320.0 * std::cos(a.latitude * std::numbers::pi / 180.0);
    return std::hypot(north, east);
}

// Four recordings of 3 s make one 12-second drive. Drive second k * 3 + s lets fixes be compared
// across recording boundaries.
TEST(CardRecordingTest, SideDataFollowsOneDriveAcrossRecordings) {
    TempDir dir;
    const int fps = 25, seconds = 3, recordings = 4;
    const std::string card = MakeCard(dir, "card.img", Recordings(recordings, 640, 480, fps, seconds));
    ASSERT_FALSE(card.empty());
    const std::vector<int64_t> starts = RegionStarts(card);
    std::set<uint8_t> statuses;
    struct Point {
        int driveSecond;
        GpsValEntry fix;
    };
    std::vector<Point> track;
    int clamped = 0, calm = 0, samples = 0;
    for (int k = 0; k < recordings; ++k) {
        const std::vector<uint8_t> gps = AreaRecords(card, starts[k], kGpsArea, 8);
        ASSERT_EQ(gps.size(), seconds * 32u);
        const std::vector<GpsValEntry> decoded = DecodeGpsStream(gps);
        for (int s = 0; s < seconds; ++s) {
            const uint8_t status = GpsRecord::Parse(&gps[32 * s]).status;
            statuses.insert(status);
            EXPECT_EQ(decoded[s].index, static_cast<uint32_t>(s * fps));
            // Status 'V' marks a lost fix. It is kept in the status set but left out of the track
            // and the speed check.
            if (status == 'V') continue;
            EXPECT_GE(decoded[s].speed, 14.9) << "km/h, whatever the form";
            EXPECT_LE(decoded[s].speed, 75.1);
            track.push_back({k * seconds + s, decoded[s]});
        }
        // G-sensor: calm driving near 1 g on Z, and a pothole that hits the scaled limit.
        const std::vector<uint8_t> raw = AreaRecords(card, starts[k], kGSensorArea, 8);
        const std::vector<uint8_t> header = ReadRange(card, starts[k], 512);
        // Scaling takes the raw byte count and header bytes 317 to 319 of the recording.
        GSensorHeader gsensor{static_cast<uint32_t>(raw.size()), {header[317], header[318], header[319]}};
        for (const GSensorSample& sample : ScaleGSensorSamples(raw, gsensor)) {
            ++samples;
            if (sample.z == kGSensorLimit) ++clamped;
            // A sample within 20 of 435 on Z counts as calm. More than three quarters must be
            // calm, and at least one must reach the limit.
            if (std::abs(sample.z - 435) <= 20) ++calm;
        }
    }
    EXPECT_EQ(statuses, (std::set<uint8_t>{'A', 'B', 'C', 'V'}));
    EXPECT_GE(clamped, 1);
    EXPECT_GT(calm, samples * 3 / 4);
    // One plausible road: each fix 4 to 21 m per second of driving from the one before, also
    // across recordings, and all near the start.
    ASSERT_GE(track.size(), 6u);
    // Bounds grow with the gap, so skipped 'V' seconds are allowed for. A gap of 2 s, for example,
    // allows 7 to 43 m.
    for (std::size_t i = 1; i < track.size(); ++i) {
        const int gap = track[i].driveSecond - track[i - 1].driveSecond;
        const double metres = MetresBetween(track[i - 1].fix, track[i].fix);
        EXPECT_GE(metres, 4.0 * gap - 1) << "fix " << i;
        EXPECT_LE(metres, 21.0 * gap + 1) << "fix " << i;
    }
    EXPECT_NEAR(track.front().fix.latitude, recsim::SideDataMaker::kStartLatitude, 0.001);
    EXPECT_NEAR(track.front().fix.longitude, recsim::SideDataMaker::kStartLongitude, 0.001);
}

TEST(CardRecordingTest, GpsLogSitsInASpareEntryWithOneSegmentPerGroup) {
    TempDir dir;
    const int fps = 25, seconds = 3, recordings = 5;
    CardImageSpec spec = Recordings(recordings, 640, 480, fps, seconds);
    spec.gpsLog = true;
    const std::string card = MakeCard(dir, "card.img", spec);
    ASSERT_FALSE(card.empty());

    // Reads the card's file table, where Init returns 0 on success. The log is the entry after all
    // recordings, and its extent start is taken before the disk is closed and the card is read
    // raw.
    QDiskSystem disk;
    ASSERT_EQ(disk.Init(card), 0);
    const std::vector<DirFileEntry> entries = disk.GetFileEntries();
    ASSERT_GT(entries.size(), static_cast<std::size_t>(recordings));
    const DirFileEntry& log = entries.back();
    EXPECT_EQ(log.DisplayName().substr(0, 8), "PGPS_LOG");
    const int64_t logStart = log.ExtentStart(disk.TableAddress());
    disk.CloseAll();
    for (std::size_t i = 0; i + 1 < entries.size(); ++i)
        EXPECT_EQ(entries[i].DisplayName().substr(0, 4), "PICT") << "the recordings keep their names";

    const std::vector<uint8_t> head = ReadRange(card, logStart, 512);
    ASSERT_TRUE(GpsLog::IsGpsLog(head));
    const uint32_t records = GpsLog::DeclaredRecordCount(head);
    // Reads exactly the header plus the declared 32-byte records, so Parse sees no trailing bytes.
    std::vector<uint8_t> file = ReadRange(card, logStart, GpsLog::kFirstRecordOffset + records * 32);
    GpsLog parsed;
    ASSERT_TRUE(parsed.Parse(file));

    // Every fix the recordings had, none of the lost ones, in recording order.
    std::vector<GpsRecord> expected;
    const std::vector<int64_t> starts = RegionStarts(card);
    for (int k = 0; k < recordings; ++k) {
        const std::vector<uint8_t> gps = AreaRecords(card, starts[k], kGpsArea, 8);
        for (std::size_t at = 0; at + 32 <= gps.size(); at += 32) {
            GpsRecord record = GpsRecord::Parse(&gps[at]);
            if (record.status == 'V') continue;
            // In the log, each fix's index holds its recording's group key instead of a frame
            // number. The expected records are rewritten the same way before the packed bytes are
            // compared.
            record.index = recsim::RecordingWriter::GroupKey(k);
            expected.push_back(record);
        }
    }
    ASSERT_EQ(parsed.Records().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(parsed.Records()[i].Pack(), expected[i].Pack()) << i;
    const std::vector<GpsLogSegment> segments = parsed.Segments();
    ASSERT_EQ(segments.size(), 2u) << "recordings 1-4 are one drive, 5 another";
    EXPECT_EQ(segments[0].index, 1);
    EXPECT_EQ(segments[1].index, 2);
    // The first logged fix carries the first recording's start time, with the seconds at zero.
    EXPECT_EQ(parsed.Records()[0].time, (std::array<uint8_t, 6>{26, 12, 1, 8, 0, 0}));
}

TEST(CardRecordingTest, RefusesRequestsItCannotWrite) {
    TempDir dir;
    CardImageSpec noSpareEntry;
    // Asks for more recordings than the card has table entries, so no entry is left for the log.
    noSpareEntry.recordings = 256;  // more than the card has entries
    noSpareEntry.gpsLog = true;
    CardImageSpec damageBeyond;
    damageBeyond.recordings = 1;
    // Damage slots count from 0, but the error message counts from 1. Slot 1 with one recording is
    // reported as recording 2.
    damageBeyond.damage[1].zeroHeader = true;
    const struct {
        const char* what;
        const CardImageSpec& spec;
        const char* error;
    } cases[] = {{"GPS log without a spare entry", noSpareEntry, "no table entry is left for the GPS log"},
                 {"damage of a recording not written", damageBeyond,
                  "damage asked for recording 2, but the card gets 1"}};
    for (const auto& c : cases) {
        // BuildCardImage returns error text. Only the presence of the expected phrase is checked.
        const std::string error = recsim::BuildCardImage(dir.File("card.img"), c.spec);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST(CardRecordingTest, CommandLineOptionsReachTheRecordings) {
    TempDir dir;
    const std::string card = dir.File("card.img");
    // A single dual-resolution second at 25 fps, with two damages given by 1-based recording
    // number and a GPS log, all through the command line.
    const CommandResult made =
        RunCommand(RecsimBinary() + " card " + card +
                   " --recordings 3 --resolution dual --fps 25 --seconds 1"
                   " --start '2024-02-29 23:59:30' --damage zero-header:2 --damage short-second:3"
                   " --gps-log");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    platform::DriveList::Instance().AddImage(card);
    const std::vector<int64_t> starts = RegionStarts(card);
    ASSERT_GE(starts.size(), 4u);
    const CardRecording first = ReadCardRecording(card, starts[0]);
    EXPECT_EQ(GetLE32(&first.header[64]), 1280u);
    EXPECT_EQ(GetLE32(&first.header[68]), 480u);
    EXPECT_EQ(first.header[132], 25);
    EXPECT_EQ(GetLE32(&first.header[48]), 25u);
    EXPECT_EQ(std::vector<uint8_t>(first.header.begin() + 310, first.header.begin() + 316),
              (std::vector<uint8_t>{24, 2, 29, 23, 59, 30}));
    EXPECT_EQ(ReadCardRecording(card, starts[1]).header, std::vector<uint8_t>(512, 0)) << "K counts from 1";
    const CardRecording third = ReadCardRecording(card, starts[2]);
    // The third recording starts two minutes after the first. The minute rolls over into the next
    // hour, day and month.
    EXPECT_EQ(std::vector<uint8_t>(third.header.begin() + 310, third.header.begin() + 316),
              (std::vector<uint8_t>{24, 3, 1, 0, 1, 30}))
        << "two minutes later, across the leap day";
    EXPECT_EQ(GetLE32(&third.header[48]), 25u - recsim::kShortSecondMissing);
    // The last region start holds the GPS log's header.
    EXPECT_TRUE(GpsLog::IsGpsLog(ReadRange(card, starts.back(), 32)));

    // Rejected damage values are these: recording 0, an unknown kind, a missing number, a
    // non-numeric number and trailing characters. Each must exit with 2 and name the option.
    for (const char* bad : {"power-loss:0", "melt:1", "power-loss", "power-loss:x", "zero-header:1x"}) {
        const CommandResult run =
            RunCommand(RecsimBinary() + " card " + dir.File("bad.img") + " --damage " + bad);
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_NE(run.err.find("--damage"), std::string::npos) << bad;
    }
}

}  // namespace
}  // namespace qrn::test
