// The index the repair builds from a chunk sequence: stretching of short seconds, the end of
// the data, a second longer than the pending list, and the room left before the side data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/LittleEndian.h"
#include "jobs/RepairIndex.h"

namespace qrn {
namespace {

// A chunk sequence written compactly: 'v' a video chunk, 'a' an audio chunk. Chunk i sits at
// offset 4 + 512 i.
struct Fed {
    std::string tags;  // the index's tags, one letter per entry
    std::vector<uint32_t> offsets;
    uint32_t frames = 0;
    int taken = 0;  // chunks the index accepted before refusing one
};

Fed Feed(const std::string& chunks, int fps, uint32_t capacity = 1u << 20) {
    RepairIndex index(fps, capacity);
    Fed fed;
    for (char c : chunks) {
        const uint32_t offset = 4 + 512u * static_cast<uint32_t>(fed.taken);
        const bool taken = c == 'v' ? index.AddVideo(offset, 100) : index.AddAudio(offset, 8192);
        if (!taken) break;
        ++fed.taken;
    }
    index.End();
    const std::vector<uint8_t>& bytes = index.Entries();
    for (std::size_t at = 0; at + 16 <= bytes.size(); at += 16) {
        const std::string tag(reinterpret_cast<const char*>(&bytes[at]), 4);
        fed.tags += tag == "00dc" ? 'v' : tag == "01wb" ? 'a' : '?';
        EXPECT_EQ(GetLE32(&bytes[at + 4]), 0x10u);
        fed.offsets.push_back(GetLE32(&bytes[at + 8]));
    }
    fed.frames = index.Frames();
    return fed;
}

std::string Repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

TEST(RepairStretch, RepeatsAreSpreadEvenlyAndEveryChunkIsUsed) {
    std::vector<int> expected;
    for (int i = 0; i < 25; ++i) {
        expected.push_back(i);
        if (i == 0 || i == 4 || i == 9 || i == 14 || i == 19) expected.push_back(i);
    }
    EXPECT_EQ(StretchSources(25, 30), expected);
    EXPECT_EQ(StretchSources(1, 30), std::vector<int>(30, 0));

    // Every rate a pending list holds: fps slots, in order, each chunk at least once, the first
    // twice.
    for (int fps = 21; fps < RepairIndex::kPendingEntries; ++fps) {
        for (int n = 1; n < fps; ++n) {
            const std::vector<int> sources = StretchSources(n, fps);
            ASSERT_EQ(sources.size(), static_cast<std::size_t>(fps)) << n << " of " << fps;
            ASSERT_EQ(sources[0], 0);
            ASSERT_EQ(sources[1], 0);
            for (std::size_t i = 1; i < sources.size(); ++i)
                ASSERT_TRUE(sources[i] == sources[i - 1] || sources[i] == sources[i - 1] + 1)
                    << n << " of " << fps;
            ASSERT_EQ(sources.back(), n - 1) << n << " of " << fps;
        }
    }
    EXPECT_TRUE(StretchSources(0, 30).empty());
    EXPECT_TRUE(StretchSources(30, 30).empty());
}

TEST(RepairIndexBuild, SecondsEndsAndCounts) {
    const std::string second25 = Repeat('v', 25) + 'a';
    struct Case {
        const char* what;
        std::string chunks;
        int fps;
        std::string tags;
        uint32_t frames;
    };
    const Case cases[] = {
        {"full seconds are listed as they are", Repeat('v', 30) + 'a' + Repeat('v', 30) + 'a', 30,
         Repeat('v', 30) + 'a' + Repeat('v', 30) + 'a', 61},
        {"a short second is stretched to the rate", second25, 30, Repeat('v', 30) + 'a', 31},
        {"at 20 fps nothing is stretched", Repeat('v', 15) + 'a', 20, Repeat('v', 15) + 'a', 16},
        {"a long second is listed whole", Repeat('v', 33) + 'a', 30, Repeat('v', 33) + 'a', 34},
        {"cut after 7 chunks: the last is left out", Repeat('v', 30) + 'a' + Repeat('v', 7), 30,
         Repeat('v', 30) + 'a' + Repeat('v', 6), 37},
        {"cut short is never stretched", Repeat('v', 7), 30, Repeat('v', 6), 7},
        {"ending after an audio chunk keeps everything", Repeat('v', 30) + 'a', 30, Repeat('v', 30) + 'a',
         31},
        {"audio without video adds no frames", "a" + Repeat('v', 30) + 'a', 30, "a" + Repeat('v', 30) + 'a',
         31},
        {"no chunks at all", "", 30, "", 1},
        // More video than the pending list holds: the first 63 go in as they stand, nothing is
        // lost and the audio entry follows them.
        {"70 video chunks and audio", Repeat('v', 70) + 'a', 30, Repeat('v', 70) + 'a', 71},
        {"a 60 fps second of 63 and one more", Repeat('v', 64) + 'a', 60, Repeat('v', 64) + 'a', 65},
        {"130 video chunks, cut", Repeat('v', 130), 30, Repeat('v', 129), 130},
        {"a rate above the list's room is not stretched", Repeat('v', 10) + 'a', 100, Repeat('v', 10) + 'a',
         11},
    };
    for (const Case& c : cases) {
        const Fed fed = Feed(c.chunks, c.fps);
        EXPECT_EQ(fed.tags, c.tags) << c.what;
        EXPECT_EQ(fed.frames, c.frames) << c.what;
    }
}

TEST(RepairIndexBuild, StretchedEntriesRepeatTheirChunksAndOffsetsStayInOrder) {
    const Fed fed = Feed(Repeat('v', 25) + 'a' + Repeat('v', 70) + 'a', 30);
    ASSERT_EQ(fed.offsets.size(), 30u + 1 + 70 + 1);
    // Slot 1 repeats chunk 0, slot 6 repeats chunk 4 (at 4 + 512 * 4).
    EXPECT_EQ(fed.offsets[0], 4u);
    EXPECT_EQ(fed.offsets[1], 4u);
    EXPECT_EQ(fed.offsets[6], 4u + 512 * 4);
    EXPECT_EQ(fed.offsets[29], 4u + 512 * 24);
    EXPECT_EQ(fed.offsets[30], 4u + 512 * 25) << "the audio chunk";
    for (std::size_t i = 1; i < fed.offsets.size(); ++i) EXPECT_LE(fed.offsets[i - 1], fed.offsets[i]) << i;
    EXPECT_EQ(fed.offsets.back(), 4u + 512 * (25 + 1 + 70));
}

TEST(RepairIndexBuild, TheDataEndsWhereTheIndexWouldOutgrowItsRoom) {
    struct Case {
        const char* what;
        std::string chunks;
        uint32_t capacity;
        int taken;
        std::string tags;
    };
    const Case cases[] = {
        {"exactly enough room", Repeat('v', 30) + 'a', 31, 31, Repeat('v', 30) + 'a'},
        {"the audio entry does not fit", Repeat('v', 30) + 'a', 30, 30, Repeat('v', 29)},
        {"a stretched second does not fit", Repeat('v', 25) + 'a', 30, 25, Repeat('v', 24)},
        {"video stops at the room", Repeat('v', 40), 10, 10, Repeat('v', 9)},
        {"no room at all", Repeat('v', 3), 0, 0, ""},
    };
    for (const Case& c : cases) {
        const Fed fed = Feed(c.chunks, 30, c.capacity);
        EXPECT_EQ(fed.taken, c.taken) << c.what;
        EXPECT_EQ(fed.tags, c.tags) << c.what;
        EXPECT_LE(fed.tags.size(), c.capacity) << c.what;
    }
}

}  // namespace
}  // namespace qrn
