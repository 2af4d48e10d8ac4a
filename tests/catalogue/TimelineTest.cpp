// The timeline built from catalogue entries: grouping, the continuous group time line, the
// group list's texts, the grid's labels and the times shown whatever the time zone says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CatalogueTestSupport.h"
#include "TestSupport.h"
#include "base/Trace.h"
#include "catalogue/Timeline.h"

namespace qrn {
namespace {

using test::InfoSpec;
using test::MakeInfo;
using test::ScopedTimeZone;

// 2026-12-01 08:00:00 plus `seconds` (within the minute hand's reach of the test cases).
std::array<uint8_t, 6> At(int seconds) {
    // Fields are year in the century, month, day, hour, minute, second. The day is fixed, so
    // `seconds` only splits into hours, minutes and seconds: At(4061) gives 09:07:41.
    return {26,
            12,
            1,
            static_cast<uint8_t>(8 + seconds / 3600),
            static_cast<uint8_t>(seconds / 60 % 60),
            static_cast<uint8_t>(seconds % 60)};
}

// All other InfoSpec fields keep their defaults, so neighbouring recordings differ only in start
// and frames unless a test sets more.
InfoSpec Recording(int startSecond, uint32_t frames = 90) {
    InfoSpec spec;
    spec.start = At(startSecond);
    spec.frames = frames;
    return spec;
}

std::vector<YQFileInfo> Infos(const std::vector<InfoSpec>& specs) {
    std::vector<YQFileInfo> infos;
    for (const InfoSpec& spec : specs) infos.push_back(MakeInfo(spec));
    return infos;
}

TEST(TimelineTest, GroupsFollowGapsDamageKeysAndLocks) {
    // In UTC the entries' start seconds equal timegm of the clock fields.
    ScopedTimeZone utc("UTC");
    // 90 frames at 30 fps last 3 s; 91 frames end 0.033 s into their last second, 93 frames
    // 0.1 s into it.
    struct Case {
        const char* name;
        std::vector<InfoSpec> recordings;
        std::vector<int32_t> groups;
        std::vector<int> shownStarts;  // seconds after 08:00:00
    };
    // The helpers take the spec by value and return a changed copy, so they can wrap
    // Recording(...) inside the case table.
    auto withLock = [](InfoSpec spec, uint8_t flags) {
        spec.lock = flags;
        return spec;
    };
    auto keyed = [](InfoSpec spec, uint16_t key) {
        spec.key = key;
        return spec;
    };
    auto damaged = [](InfoSpec spec) {
        spec.frames = 0;
        spec.noFrames = 1;
        return spec;
    };
    // Tracing the first cases: Recording(0) ends at 3 s. A start at 5 leaves a 2 s gap and stays
    // in the group, while a start at 6 leaves 3 s and opens a new one. Inside a group the shown
    // start follows the previous shown end (5 shows as 3); a new group shows its real start.
    // Locks, key changes and damage split groups even with no gap at all.
    const Case cases[] = {
        {"2 s apart: one group", {Recording(0), Recording(5)}, {0, 0}, {0, 3}},
        {"3 s apart: two groups", {Recording(0), Recording(6)}, {0, 1}, {0, 6}},
        {"a fraction left over takes a second off the gap", {Recording(0, 91), Recording(6)}, {0, 0}, {0, 3}},
        {"a tenth of a second over shifts the shown start", {Recording(0), Recording(3, 93)}, {0, 0}, {0, 4}},
        {"under a tenth does not", {Recording(0), Recording(3, 92)}, {0, 0}, {0, 3}},
        {"a locked recording between unlocked ones",
         {Recording(0), withLock(Recording(3), 0x08), Recording(6)},
         {0, 1, 2},
         {0, 3, 6}},
        {"lock bits 0x02 and 0x08 both lock",
         {withLock(Recording(0), 0x08), withLock(Recording(3), 0x02)},
         {0, 0},
         {0, 3}},
        {"a lock byte without those bits is no lock",
         {Recording(0), withLock(Recording(3), 0x01)},
         {0, 0},
         {0, 3}},
        {"a key change", {keyed(Recording(0), 1), keyed(Recording(3), 2)}, {0, 1}, {0, 3}},
        {"a damaged recording opens a group, and so does the next one",
         {Recording(0), damaged(Recording(3)), Recording(3)},
         {0, 1, 2},
         {0, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline timeline;
        ASSERT_TRUE(timeline.Build(Infos(c.recordings)));
        const auto& entries = timeline.Entries();
        ASSERT_EQ(entries.size(), c.groups.size());
        // Shown starts are checked as offsets from the first entry's real start.
        const int64_t base = entries.front().start;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(entries[i].group, c.groups[i]);
            EXPECT_EQ(entries[i].shownStart - base, c.shownStarts[i]);
            // The marker is the entry's own index when it opens a group after the first one, and 0
            // otherwise; entry 0 gets 0 even though it opens group 0.
            const bool opens = i > 0 && entries[i].group != entries[i - 1].group;
            EXPECT_EQ(entries[i].groupStartMarker, opens ? static_cast<int32_t>(i) : 0);
        }
        // Groups are numbered from 0 without gaps, so their count is the last group index plus
        // one.
        EXPECT_EQ(timeline.Groups().size(), static_cast<std::size_t>(c.groups.back() + 1));
    }
}

TEST(TimelineTest, EntriesCarryTimesAndCatalogueFields) {
    ScopedTimeZone utc("UTC");
    // 91 frames are 3 whole seconds and one frame, 1/30 s, which is kept apart as the fraction.
    InfoSpec first = Recording(0, 91);
    first.lock = 0x02;
    first.resolution = 2;
    first.sizeMiB = 7;
    first.key = 3;
    InfoSpec second = Recording(10, 0);
    second.noFrames = 1;
    std::vector<YQFileInfo> infos = Infos({first, second});
    // Set in the raw bytes after MakeInfo, so extraByte is checked as read from kKeptIndexOffset.
    infos[0].info[YQFileInfo::kKeptIndexOffset] = 9;

    Timeline timeline;
    ASSERT_TRUE(timeline.Build(infos));
    const TimelineEntry& a = timeline.Entries()[0];
    EXPECT_EQ(a.start, 1796112000);  // 2026-12-01 08:00:00 UTC
    // End and duration count whole seconds; the leftover 1/30 s lives only in fraction.
    EXPECT_EQ(a.end, a.start + 3);
    EXPECT_EQ(a.shownEnd, a.shownStart + 3);
    EXPECT_NEAR(a.fraction, 1.0 / 30, 1e-9);
    EXPECT_DOUBLE_EQ(a.duration, 3.0);
    EXPECT_EQ(a.lockFlags, 0x02);
    EXPECT_TRUE(a.Locked());
    EXPECT_EQ(a.extraByte, 9);
    EXPECT_EQ(a.resolution, 2);
    EXPECT_EQ(a.sizeMiB, 7);
    EXPECT_EQ(a.groupKey, 3);
    EXPECT_EQ(a.frames, 91u);
    const TimelineEntry& b = timeline.Entries()[1];
    EXPECT_EQ(b.end, 0) << "no frames, no end";
    EXPECT_EQ(b.fraction, 0.0);
    EXPECT_TRUE(b.Damaged());
    // LastIndex is the entry count minus one, and -1 after a Build that found nothing.
    EXPECT_EQ(timeline.LastIndex(), 1);
}

TEST(TimelineTest, GroupListTexts) {
    ScopedTimeZone utc("UTC");
    InfoSpec damagedFirst = Recording(100, 0);
    damagedFirst.noFrames = 1;
    InfoSpec locked = Recording(200);
    locked.lock = 0x0A;
    locked.resolution = 0;
    InfoSpec tiny = Recording(300);
    tiny.sizeMiB = 0;
    tiny.resolution = 5;
    // Starts as `tiny` ends, so both form group 4: 3 + 3 = 6 s long, with sizes 0 + 0 that the
    // size text raises to 1 MB.
    InfoSpec tinyToo = Recording(303);
    tinyToo.sizeMiB = 0;
    tinyToo.resolution = 1;
    InfoSpec hour = Recording(400, 30 * 3600 + 30 * 61);  // 1 h 1 min 1 s
    hour.sizeMiB = 4000;
    // Starts the instant `hour` ends, 3661 s after it began, so group 5 lasts 3661 + 3 = 3664 s
    // (01:01:04) and holds 4000 + 96 = 4096 MB.
    InfoSpec hourMore = Recording(400 + 3661, 90);
    hourMore.sizeMiB = 96;
    Timeline timeline;
    ASSERT_TRUE(timeline.Build(Infos({Recording(0), damagedFirst, locked, tiny, tinyToo, hour, hourMore})));

    // In the expected rows, image 0 marks a plain group, 1 a locked one and 2 a damaged one. first
    // and count give the index of the group's first entry and its number of entries.
    struct Row {
        std::string id, resolution, startTime, length, size;
        int32_t image, first, count, idSuffixText;
    };
    // A damaged group shows no length, and a resolution of 0 shows as an empty resolution text.
    const Row expected[] = {
        {"001", "HD", "2026/12/01 08:00:00", "00:00:03", "10 MB", 0, 0, 1, 0},
        {"002", "HD", "2026/12/01 08:01:40", "", "10 MB", 2, 1, 1, kTextDamagedSuffix},
        {"003", "", "2026/12/01 08:03:20", "00:00:03", "10 MB", 1, 2, 1, kTextLockedSuffix},
        {"004", "2CH", "2026/12/01 08:05:00", "00:00:06", "1 MB", 0, 3, 2, 0},
        {"005", "HD", "2026/12/01 08:06:40", "01:01:04", "4096 MB", 0, 5, 2, 0},
    };
    const auto& rows = timeline.Groups();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t g = 0; g < rows.size(); ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(rows[g].id, expected[g].id);
        EXPECT_EQ(rows[g].resolution, expected[g].resolution);
        EXPECT_EQ(rows[g].startTime, expected[g].startTime);
        EXPECT_EQ(rows[g].length, expected[g].length);
        EXPECT_EQ(rows[g].size, expected[g].size);
        EXPECT_EQ(rows[g].image, expected[g].image);
        EXPECT_EQ(rows[g].first, expected[g].first);
        EXPECT_EQ(rows[g].count, expected[g].count);
        EXPECT_EQ(rows[g].idSuffixText, expected[g].idSuffixText);
    }
    // A first recording both locked and damaged shows as locked.
    TimelineEntry lockedAndDamaged;
    lockedAndDamaged.lockFlags = 0x08;
    lockedAndDamaged.damaged = 1;
    EXPECT_EQ(Timeline::IdSuffixText(lockedAndDamaged), kTextLockedSuffix);
    EXPECT_EQ(Timeline::Image(lockedAndDamaged), Timeline::kImageLocked);

    // Labels are G, the 1-based group number, a dash and the 1-based place in the group.
    const std::vector<std::string> labels = {"G1-1", "G2-1", "G3-1", "G4-1", "G4-2", "G5-1", "G5-2"};
    for (std::size_t i = 0; i < labels.size(); ++i)
        EXPECT_EQ(timeline.GridLabel(static_cast<int32_t>(i)), labels[i]);
    EXPECT_EQ(timeline.GridLabel(7), "");
    // Grid times use the entry's own start (index 4 shows 08:05:03, not its group's 08:05:00) with
    // two spaces between date and time. The damaged entry at index 1 has one leading space where
    // the others have eight.
    EXPECT_EQ(timeline.GridTimeText(0), "        2026/12/01  08:00:00 ");
    EXPECT_EQ(timeline.GridTimeText(1), " 2026/12/01  08:01:40 ");
    EXPECT_EQ(timeline.GridTimeText(4), "        2026/12/01  08:05:03 ");

    const struct {
        int64_t seconds;
        const char* text;
    } lengths[] = {{0, "00:00:00"}, {59, "00:00:59"}, {3661, "01:01:01"}, {360000, "100:00:00"}, {-1, ""}};
    for (const auto& l : lengths) EXPECT_EQ(Timeline::LengthText(l.seconds), l.text) << l.seconds;
    // A size never shows as 0 MB, and a total past the 16-bit limit 65535 prints in full.
    EXPECT_EQ(Timeline::SizeText(0), "1 MB");
    EXPECT_EQ(Timeline::SizeText(65535 * 3), "196605 MB");
}

TEST(TimelineTest, TracesEveryRecordingAndRefusesAnEmptyCatalogue) {
    ScopedTimeZone utc("UTC");
    Timeline timeline;
    TraceCapture traces;
    // 31 frames last 1.033 s, so the second end shows as 59 + 1 = 60 s, 08:01:00, with the
    // fraction dropped.
    ASSERT_TRUE(timeline.Build(Infos({Recording(0), Recording(59, 31)})));
    // One line per recording, numbered from 1, with its start and end, then a line of dashes.
    const std::vector<std::string> expected = {
        "1 SWet=2026/12/01 08:00:00 FWet=2026/12/01 08:00:03\n",
        "--------------------------------------------------\n",
        "2 SWet=2026/12/01 08:00:59 FWet=2026/12/01 08:01:00\n",
        "--------------------------------------------------\n",
    };
    EXPECT_EQ(traces.Texts(), expected);

    // An empty catalogue makes Build fail and also wipes the entries and groups of the earlier
    // Build.
    EXPECT_FALSE(timeline.Build(std::vector<YQFileInfo>{}));
    EXPECT_TRUE(timeline.Entries().empty());
    EXPECT_TRUE(timeline.Groups().empty());
    EXPECT_EQ(timeline.LastIndex(), -1);
}

TEST(TimelineTest, TakesEveryRecordingOfALargeSource) {
    ScopedTimeZone utc("UTC");
    std::vector<InfoSpec> specs;
    // Each 90-frame recording ends where the next begins, a gap of 0, so all 300 form one group of
    // 300 × 3 = 900 s.
    for (int i = 0; i < 300; ++i) specs.push_back(Recording(3 * i));  // back to back: one group
    Timeline timeline;
    ASSERT_TRUE(timeline.Build(Infos(specs)));
    EXPECT_EQ(timeline.Entries().size(), 300u);
    EXPECT_EQ(timeline.Groups().size(), 1u);
    EXPECT_EQ(timeline.GridLabel(299), "G1-300");
    EXPECT_EQ(timeline.Groups().front().length, "00:15:00");
}

TEST(TimelineTest, ShowsTheRecordersClockWhateverTheZoneAndSeason) {
    struct Case {
        const char* zone;
        std::array<uint8_t, 6> start;
        const char* text;
        int64_t standardOffset;  // seconds the zone's standard time is ahead of UTC
    };
    // Berlin in July keeps daylight time, yet the expected start takes off only the standard
    // offset. Start seconds read the fields as the zone's standard time, while the texts repeat
    // the fields as they are, even for a time the clocks skip.
    const Case cases[] = {
        {"Europe/Berlin", {26, 7, 15, 10, 0, 0}, "2026/07/15 10:00:00", 3600},
        {"Europe/Berlin", {26, 1, 15, 23, 59, 59}, "2026/01/15 23:59:59", 3600},
        {"Europe/Berlin", {26, 3, 29, 2, 30, 0}, "2026/03/29 02:30:00", 3600},  // skipped by the clocks
        {"America/New_York", {26, 7, 4, 0, 30, 0}, "2026/07/04 00:30:00", -5 * 3600},
        {"UTC", {26, 7, 15, 10, 0, 0}, "2026/07/15 10:00:00", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        ScopedTimeZone zone(c.zone);
        InfoSpec spec;
        spec.start = c.start;
        spec.frames = 30;
        Timeline timeline;
        TraceCapture traces;
        ASSERT_TRUE(timeline.Build(Infos({spec})));
        std::tm utc{};
        // tm_year counts from 1900 and the stored year from 2000, hence 100 +; tm_mon counts from
        // 0.
        utc.tm_year = 100 + c.start[0], utc.tm_mon = c.start[1] - 1, utc.tm_mday = c.start[2];
        utc.tm_hour = c.start[3], utc.tm_min = c.start[4], utc.tm_sec = c.start[5];
        EXPECT_EQ(timeline.Entries().front().start, timegm(&utc) - c.standardOffset);
        EXPECT_EQ(timeline.Groups().front().startTime, c.text);
        // Character 10 is the space after the 10-character date. The grid widens it to two spaces
        // and adds eight spaces before the text and one after.
        EXPECT_EQ(timeline.GridTimeText(0), "        " + std::string(c.text).replace(10, 1, "  ") + " ");
        ASSERT_FALSE(traces.Texts().empty());
        // The 26 characters are the 7 of the prefix plus the 19 of the date and time.
        EXPECT_EQ(traces.Texts().front().substr(0, 26), std::string("1 SWet=") + c.text);
    }
}

}  // namespace
}  // namespace qrn
