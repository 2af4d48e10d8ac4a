/*
 * Tests YQCardAVICodec, which reads recordings kept in regions of a card image through
 * QDiskSystem. The fixture lays out a card with an extra table entry for slot 2 whose region is
 * limited to 1 MiB, initialises the disk system on it and keeps its file entries. WriteRegion
 * writes bytes at an offset inside an entry's extent, so each test places a recording or side-data
 * areas there and then opens a codec by the entry's catalogue name. The tests cover the 36-byte
 * header block, playback through the index, side-data areas at the codec's area addresses, and
 * opens that fail.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AviTestFiles.h"
#include "TestSupport.h"
#include "base/Trace.h"
#include "container/reader/YQAviHeader.h"
#include "container/reader/YQCardAVICodec.h"
#include "storage/QDiskSystem.h"

namespace qrn {
namespace {

using test::Bytes;

constexpr int kSmallRegionSlot = 2;
// 1 MiB, small enough that the codec's side-data areas fall outside the region, which the last
// area case relies on.
constexpr uint32_t kSmallRegionBytes = 0x100000;

// A card laid out by the formatter, with recordings written into the regions of its table's
// entries the way the recorder writes them. Entry 2's region is cut to 1 MiB in the table.
class CardCodecTest : public testing::Test {
protected:
    void SetUp() override {
        recsim::CardImageSpec spec;
        // The region starts at 3 + 4096 × 2 = 8195 for slot 2.
        spec.entries.push_back(
            {kSmallRegionSlot, "PICT0003AVI", 0x20, 3 + 4096 * kSmallRegionSlot, kSmallRegionBytes});
        m_image = test::MakeCard(m_dir, "card.img", spec);
        ASSERT_FALSE(m_image.empty());
        ASSERT_EQ(m_system.Init(m_image), 0);
        m_entries = m_system.GetFileEntries();
        // At least three entries are needed, because the tests write to slots 0, 1 and 2.
        ASSERT_GE(m_entries.size(), 3u);
    }
    void TearDown() override { m_system.CloseAll(); }

    // Opened without O_TRUNC, so the image is changed in place; the write position is the entry's
    // extent start, measured from the table address, plus offset. A failed open returns early
    // through ASSERT_GE, and a short write is only reported, so the descriptor is still closed.
    void WriteRegion(int slot, int64_t offset, const Bytes& bytes) {
        const int fd = ::open(m_image.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const int64_t at = m_entries[slot].ExtentStart(m_system.TableAddress()) + offset;
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    std::string Name(int slot) const { return m_entries[slot].CatalogueName(); }

    test::TempDir m_dir;
    std::string m_image;
    QDiskSystem m_system;
    std::vector<DirFileEntry> m_entries;
};

// damage, when set, corrupts the built bytes before they are written; leastSize is the smallest
// size field the case must reach, so the size path is really exercised.
struct HeaderCase {
    const char* what;
    test::CardRecordingSpec spec;
    std::function<void(test::CardRecording&)> damage;
    uint8_t resolution;
    bool expectSize;         // the size field comes from the next-to-last index entry
    uint16_t leastSize = 0;  // MiB
};

test::CardRecordingSpec Recording(uint32_t fps, uint32_t width, uint32_t height, uint32_t seconds,
                                  uint32_t frameBytes) {
    test::CardRecordingSpec spec;
    spec.fps = fps;
    spec.width = width;
    spec.height = height;
    spec.movie = test::Interleaved(fps, seconds, frameBytes, 400);
    return spec;
}

TEST_F(CardCodecTest, TheHeaderBlockIsBuiltFromTheFirstSector) {
    test::CardRecordingSpec noFrames = Recording(30, 1280, 720, 1, 100);
    // Overrides the frame count the recording declares, whatever its movie holds.
    noFrames.totalFrames = 0;
    const HeaderCase cases[] = {
        {"1280 x 720 at 30 fps, over 1 MiB", Recording(30, 1280, 720, 3, 12000), nullptr, 1, true, 1},
        {"640 x 480 at 10 fps", Recording(10, 640, 480, 2, 100), nullptr, 2, true},
        {"two channels side by side", Recording(30, 1280, 480, 1, 100), nullptr, 5, true},
        {"no frames counted", noFrames, nullptr, 1, false},
        {"index byte count out of proportion", Recording(30, 1280, 720, 1, 100),
         [](test::CardRecording& r) { PutLE32(r.bytes.data() + r.movieListSize + 500 + 12, 16 * 3 * 30); }, 1,
         false},
        {"movie list size pointing past the region", Recording(30, 1280, 720, 1, 100),
         [](test::CardRecording& r) { PutLE32(r.bytes.data() + 504, 0xFFFFFF00u); }, 1, false},
    };
    // Every case writes to slot 0 from its start, so bytes past a shorter recording are left from
    // earlier cases.
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::CardRecording recording = test::BuildCardRecording(c.spec);
        if (c.damage) c.damage(recording);
        WriteRegion(0, 0, recording.bytes);

        YQCardAVICodec codec(&m_system);
        ASSERT_EQ(codec.Open(Name(0), false), 0);  // as the catalogue probes a recording
        const Bytes header = codec.ReadHeader();
        // The header is read from the region even when damage leaves no size field.
        ASSERT_EQ(header.size(), YQAviHeader::kSize);

        // Declared frame count, or the number of video chunks when none is overridden.
        const uint32_t frames = c.spec.totalFrames.value_or(test::VideoChunks(c.spec.movie));
        // Expected block: tag at 0, resolution at 15, fps at 17, six start bytes at 18, size at
        // 24, a no-frames flag at 27, byte321 at 28 and the frame count at 32; every other byte is
        // zero.
        Bytes expected(36, 0);
        std::memcpy(expected.data(), "0040", 4);
        expected[15] = c.resolution;
        expected[17] = static_cast<uint8_t>(c.spec.fps);
        std::memcpy(&expected[18], c.spec.start.data(), 6);
        if (c.expectSize) {
            const test::IndexEntry& nextToLast = recording.entries[recording.entries.size() - 2];
            // The end of the next-to-last index entry plus 0x10200, in whole MiB rounded down; an
            // entry ending at 0xF0000 gives 0x100200 >> 20 = 1.
            PutLE16(&expected[24],
                    static_cast<uint16_t>((nextToLast.offset + nextToLast.size + 0x10200) >> 20));
        }
        expected[27] = frames == 0 ? 1 : 0;
        expected[28] = c.spec.byte321;
        PutLE32(&expected[32], frames);
        EXPECT_GE(GetLE16(&expected[24]), c.leastSize) << "the case does not reach the size it is meant to";
        EXPECT_EQ(header, expected);
    }
}

TEST_F(CardCodecTest, ARecordingRegionPlaysThroughItsIndex) {
    const test::CardRecordingSpec spec = Recording(10, 640, 480, 3, 3000);
    const test::CardRecording recording = test::BuildCardRecording(spec);
    // Slot 1 keeps this recording apart from the slot-0 header cases.
    WriteRegion(1, 0, recording.bytes);

    YQCardAVICodec codec(&m_system);
    // Called through the interface reference, so the overrides themselves are what gets exercised.
    MediaDecoderInstance& reader = codec;
    ASSERT_EQ(reader.Open(Name(1), true), 0);
    EXPECT_EQ(codec.GetIndexCount(), recording.entries.size());
    ASSERT_NE(reader.GetVideoFormat(), nullptr);
    EXPECT_EQ(reader.GetVideoFormat()->formatId, kVideoFormatMjpeg);
    EXPECT_EQ(reader.GetVideoFormat()->width, 640u);
    ASSERT_NE(reader.GetAudioFormat(), nullptr);
    EXPECT_EQ(reader.GetAudioFormat()->formatId, 1u);
    EXPECT_EQ(reader.GetAudioFormat()->sampleRate, 8000u);
    EXPECT_EQ(reader.GetFrameRate(), 10u);
    EXPECT_EQ(reader.GetTotalFrames(), 30u);
    ASSERT_NE(codec.GetStreamData(), nullptr);
    // The recording's six start bytes sit at offset 90 of the stream data.
    EXPECT_EQ(Bytes(codec.GetStreamData()->begin() + 90, codec.GetStreamData()->begin() + 96),
              Bytes(spec.start.begin(), spec.start.end()));

    // A seek to frame 15 reports frame 10, and the loop below shows that reading resumes there.
    EXPECT_EQ(reader.SeekVideo(15), 10);
    VideoFrameRecord* record = nullptr;
    for (uint32_t n = 10; n < 30; ++n) {
        ASSERT_TRUE(reader.ReadNextVideo(&record)) << n;
        // The index skips one non-video chunk after every ten frames, so frame n is movie chunk n
        // + n / 10; for example, frame 25 is chunk 27.
        EXPECT_EQ(Bytes(record->Data(), record->Data() + record->dataSize), spec.movie[n + n / 10].data) << n;
    }
    // Reading past frame 29 fails.
    EXPECT_FALSE(reader.ReadNextVideo(&record));
    reader.ReleaseVideo(record);
    std::unique_ptr<AudioFrameRecord> audio;
    // Audio can still be read after video has run out.
    ASSERT_TRUE(reader.ReadAudio(audio));
    EXPECT_EQ(test::NumberIn(audio->data.data()), 0xA0000001u);
    EXPECT_EQ(audio->timestamp, 1000000000);
}

struct AreaCase {
    const char* what;
    int slot;
    Bytes iq, gsensor, gps;  // area contents written (empty: zeros)
    Bytes expectIq, expectGSensor, expectGps;
    const char* trace;
};

// Steps by 3 and wraps modulo 256, so these bytes differ from Filled patterns of the same length.
Bytes Records(std::size_t size, uint8_t first) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(first + i * 3);
    return b;
}

TEST_F(CardCodecTest, SideDataComesFromTheAreasAtTheEndOfTheRegion) {
    const Bytes iq = Records(48, 1), gsensor = Records(40, 2), gps = Records(96, 3);
    // Fills the area except for its first 8 bytes, so data cut to the area's room should equal all
    // of big.
    const Bytes big = Records(YQCardAVICodec::kAreaBytes - 8, 4);
    const AreaCase cases[] = {
        {"all three areas", 0, test::CardArea("YQIQ", 48, iq, 12), test::CardArea("YQGS", 40, gsensor, 8),
         test::CardArea("YQGI", 96, gps, 8), iq, gsensor, gps, nullptr},
        {"wrong signatures",
         0,
         test::CardArea("YQIX", 48, iq, 12),
         test::CardArea("yqgs", 40, gsensor, 8),
         test::CardArea("YQGS", 96, gps, 8),
         {},
         {},
         {},
         nullptr},
        {"byte counts of zero",
         0,
         test::CardArea("YQIQ", 0, iq, 12),
         test::CardArea("YQGS", 0, gsensor, 8),
         test::CardArea("YQGI", 0, gps, 8),
         {},
         {},
         {},
         nullptr},
        {"nothing written", 0, {}, {}, {}, {}, {}, {}, nullptr},
        {"a count beyond the area is cut to it",
         0,
         {},
         {},
         test::CardArea("YQGI", 0x100000, big, 8),
         {},
         {},
         big,
         "YQCardAVICodec - area YQGI claims 1048576 bytes, cut to its 32760 \n"},
        {"areas outside a region cut short in the table",
         kSmallRegionSlot,
         test::CardArea("YQIQ", 48, iq, 12),
         test::CardArea("YQGS", 40, gsensor, 8),
         test::CardArea("YQGI", 96, gps, 8),
         {},
         {},
         {},
         nullptr},
    };
    // One recording serves every case, because only the areas change.
    const test::CardRecording recording = test::BuildCardRecording(Recording(10, 640, 480, 1, 100));
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRegion(c.slot, 0, recording.bytes);
        const std::pair<int64_t, const Bytes*> areas[] = {{YQCardAVICodec::kIqAreaAddr, &c.iq},
                                                          {YQCardAVICodec::kGSensorAreaAddr, &c.gsensor},
                                                          {YQCardAVICodec::kGpsAreaAddr, &c.gps}};
        // Each area gets a full zeroed block first, so nothing from an earlier case survives into
        // a case that writes less or nothing.
        for (const auto& [address, content] : areas) {
            Bytes area(YQCardAVICodec::kAreaBytes, 0);
            std::copy(content->begin(), content->end(), area.begin());
            WriteRegion(c.slot, address, area);
        }

        // Collects trace output from this case's open and reads.
        TraceCapture traces;
        YQCardAVICodec codec(&m_system);
        ASSERT_EQ(codec.Open(Name(c.slot), true), 0);
        std::array<uint8_t, 12> iqHeader;
        iqHeader.fill(0xEE);
        std::array<uint8_t, 7> gsensorHeader;
        gsensorHeader.fill(0xEE);
        EXPECT_EQ(codec.ReadIqData(&iqHeader), c.expectIq);
        EXPECT_EQ(codec.ReadGSensorData(&gsensorHeader), c.expectGSensor);
        EXPECT_EQ(codec.ReadGpsData(), c.expectGps);
        // Headers are filled only when their data was found.
        std::array<uint8_t, 12> wantIq;
        wantIq.fill(0xEE);
        // The IQ header is the first 12 bytes of the area contents as written.
        if (!c.expectIq.empty()) std::copy(c.iq.begin(), c.iq.begin() + 12, wantIq.begin());
        EXPECT_EQ(iqHeader, wantIq);
        std::array<uint8_t, 7> wantGSensor;
        wantGSensor.fill(0xEE);
        if (!c.expectGSensor.empty())
            wantGSensor = {static_cast<uint8_t>(c.expectGSensor.size()), 0, 0, 0, 3, 4, 5};
        EXPECT_EQ(gsensorHeader, wantGSensor);
        // Only the cut case names a trace to look for.
        if (c.trace != nullptr) {
            EXPECT_TRUE(traces.Contains(c.trace));
        }
        // The header sector is there in every case.
        EXPECT_EQ(codec.ReadHeader().size(), YQAviHeader::kSize);
    }
}

// An unopened codec returns nothing, and a failed open reports the name on stderr and leaves
// nothing behind for the reads.
TEST_F(CardCodecTest, AClosedOrUnopenableRecordingReadsNothing) {
    YQCardAVICodec codec(&m_system);
    EXPECT_TRUE(codec.ReadHeader().empty());
    EXPECT_TRUE(codec.ReadGpsData().empty());
    testing::internal::CaptureStderr();
    EXPECT_NE(codec.Open("NOSUCH01", true), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("open NOSUCH01: "), std::string::npos);
    // An unwritten region (all zero) is no AVI.
    EXPECT_NE(codec.Open(Name(0), false), 0);
    // The failed open leaves the base closed, so ReadHeader has no sector to build from.
    EXPECT_FALSE(codec.AVIDec::IsOpen());
    EXPECT_TRUE(codec.ReadHeader().empty());
}

}  // namespace
}  // namespace qrn
