/*
 * These tests build Timeline catalogues from hand-made YQFileInfo entries and check the functions
 * that turn chosen rows into JobGroup records. Each record names the table slot of its first
 * recording, how many recordings of the timeline come before it (skip), how many it covers (take)
 * and an output path made from the folder, a letter and the start time. Group rows give one record
 * per existing group. Dialog rows pick recordings inside one group and merge neighbours. Repair
 * rows give one record per damaged recording.
 */
#include <gtest/gtest.h>

#include <vector>

#include "catalogue/YQFileInfo.h"
#include "jobs/JobRecordBuilder.h"

namespace qrn {
namespace {

// A catalogue entry: 30 fps, `seconds` long, starting at 08:mm:ss on 2026-12-01, table slot `slot`.
YQFileInfo Entry(int minute, int second, int seconds, uint8_t slot, bool damaged = false) {
    YQFileInfo info;
    info.info[YQFileInfo::kResolutionOffset] = 1;
    info.info[YQFileInfo::kKeptIndexOffset] = slot;
    info.info[YQFileInfo::kFpsOffset] = 30;
    // The start bytes are year since 2000, month, day, hour, minute and second; for example,
    // Entry(10, 0, …) starts at 08:10:00 on 2026-12-01.
    const uint8_t start[6] = {26, 12, 1, 8, static_cast<uint8_t>(minute), static_cast<uint8_t>(second)};
    std::copy(start, start + 6, info.info.begin() + YQFileInfo::kStartTimeOffset);
    info.info[YQFileInfo::kNoFramesOffset] = damaged ? 1 : 0;
    // A sound entry counts seconds × 30 frames, so 60 s gives 1800. A damaged entry sets the
    // no-frames flag and a zero total.
    PutLE32(&info.info[YQFileInfo::kTotalFramesOffset], damaged ? 0 : static_cast<uint32_t>(seconds * 30));
    return info;
}

// Two groups: three back-to-back recordings (slots 7, 3, 9), then, after a gap, two more
// (slots 1 and 2), and a damaged recording alone at the end.
Timeline TwoGroups() {
    Timeline timeline;
    // Entries at minutes 0, 1 and 2, each 60 s long, each end where the next starts and form group
    // 0. Minutes 10 and 11 form group 1. The damaged entry at minute 20 stands alone, giving three
    // groups.
    EXPECT_TRUE(timeline.Build(std::vector<YQFileInfo>{Entry(0, 0, 60, 7), Entry(1, 0, 60, 3),
                                                       Entry(2, 0, 60, 9), Entry(10, 0, 60, 1),
                                                       Entry(11, 0, 60, 2), Entry(20, 0, 0, 4, true)}));
    EXPECT_EQ(timeline.Groups().size(), 3u);
    return timeline;
}

TEST(JobRecordBuilder, GroupRowsBecomeOneRecordEachNamedAfterTheShownStart) {
    const Timeline timeline = TwoGroups();
    // Records follow the order of the rows given, so row 1 comes first. Its skip of 3 counts the
    // three recordings of group 0 before it, and its name comes from the 08:10:00 start with the
    // "G" letter.
    const std::vector<JobGroup> records = RecordsFromGroupRows(timeline, {1, 0, 7}, "/backup/");
    ASSERT_EQ(records.size(), 2u) << "row 7 does not exist";
    EXPECT_EQ(records[0].tableSlot, 1);
    EXPECT_EQ(records[0].skip, 3);
    EXPECT_EQ(records[0].take, 2);
    EXPECT_EQ(records[0].outputPath, "/backup/G2026-12-01-08-10-00");
    EXPECT_EQ(records[1].tableSlot, 7);
    EXPECT_EQ(records[1].skip, 0);
    EXPECT_EQ(records[1].take, 3);
    EXPECT_EQ(records[1].outputPath, "/backup/G2026-12-01-08-00-00");
    EXPECT_TRUE(records[1].displayName.empty());
}

TEST(JobRecordBuilder, DialogRowsJoinWhenNeighbours) {
    const Timeline timeline = TwoGroups();
    struct Case {
        std::vector<bool> ticked;
        std::vector<std::pair<int32_t, int32_t>> skipTake;
    };
    // Ticked rows next to each other join into one record. An unticked row splits them, so {true,
    // false, true} gives (0, 1) and (2, 1).
    const Case cases[] = {
        {{true, true, true}, {{0, 3}}},       {{true, false, true}, {{0, 1}, {2, 1}}},
        {{false, true, true}, {{1, 2}}},      {{false, false, false}, {}},
        {{true, true, true, true}, {{0, 3}}},  // rows past the group are ignored
    };
    for (const Case& c : cases) {
        const std::vector<JobGroup> records = RecordsFromDialogRows(timeline, 0, c.ticked, "/b/");
        std::vector<std::pair<int32_t, int32_t>> skipTake;
        for (const JobGroup& r : records) skipTake.emplace_back(r.skip, r.take);
        EXPECT_EQ(skipTake, c.skipTake);
    }
    // Ticking only row 1 of group 1 takes its second recording. Skip is 3 + 1 = 4, the slot is
    // that entry's 2, and the name uses its own 08:11:00 start with the "F" letter.
    const std::vector<JobGroup> second = RecordsFromDialogRows(timeline, 1, {false, true}, "/b/");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].tableSlot, 2);
    EXPECT_EQ(second[0].skip, 4);
    EXPECT_EQ(second[0].outputPath, "/b/F2026-12-01-08-11-00");
    // A group index past the last group gives no records.
    EXPECT_TRUE(RecordsFromDialogRows(timeline, 5, {true}, "/b/").empty());
}

TEST(JobRecordBuilder, RepairRowsNameEachDamagedRecording) {
    const Timeline timeline = TwoGroups();
    // The damaged entry is the sixth in timeline order, index 5. Its record takes that one
    // recording with skip 5 and keeps its table slot 4.
    EXPECT_EQ(DamagedRecordings(timeline), std::vector<int32_t>{5});
    const std::vector<JobGroup> records = RepairRecordsFromDialogRows(timeline, {true}, "/b/");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].tableSlot, 4);
    EXPECT_EQ(records[0].repairedIndex, 5);
    EXPECT_EQ(records[0].skip, 5);
    EXPECT_EQ(records[0].take, 1);
}

}  // namespace
}  // namespace qrn
