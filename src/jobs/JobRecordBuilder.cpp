/*
 * Builds the JobGroup records a card job runs on, from what the user ticked over a Timeline, and
 * sizes the job's progress steps. Every record comes from RecordFor, which fills one record from
 * one timeline entry. Group rows stamp the path with the entry's shown start and a "G" name.
 * Dialog and repair rows use its start and an "F" name. JobProgressUnits counts the notifications
 * a job on those records sends, and JobProgressStep is its reciprocal.
 */
#include "jobs/JobRecordBuilder.h"

#include <algorithm>

#include "catalogue/YQFileInfo.h"

namespace qrn {
namespace {

// The caller must pass an index inside Entries(), since nothing here checks it. The letter prefix
// of the file name is a literal inside `nameFormat`.
JobGroup RecordFor(const Timeline& timeline, int32_t index, int32_t take, const std::string& folder,
                   const char* nameFormat, bool shownStart) {
    const TimelineEntry& entry = timeline.Entries()[static_cast<std::size_t>(index)];
    JobGroup record;
    record.tableSlot = entry.extraByte;
    record.skip = index;
    record.take = take;
    record.outputPath = folder + FormatRecorderTime(shownStart ? entry.shownStart : entry.start, nameFormat);
    return record;
}

}  // namespace

std::vector<JobGroup> RecordsFromGroupRows(const Timeline& timeline, const std::vector<int32_t>& rows,
                                           const std::string& folder) {
    std::vector<JobGroup> records;
    const auto& groups = timeline.Groups();
    for (const int32_t row : rows) {
        // Bad rows are dropped silently, and a row given twice yields two identical records.
        if (row < 0 || static_cast<std::size_t>(row) >= groups.size()) continue;
        const GroupRow& group = groups[static_cast<std::size_t>(row)];
        records.push_back(RecordFor(timeline, group.first, group.count, folder, "G%Y-%m-%d-%H-%M-%S", true));
    }
    return records;
}

std::vector<JobGroup> RecordsFromDialogRows(const Timeline& timeline, int32_t group,
                                            const std::vector<bool>& ticked, const std::string& folder) {
    std::vector<JobGroup> records;
    const auto& groups = timeline.Groups();
    if (group < 0 || static_cast<std::size_t>(group) >= groups.size()) return records;
    const GroupRow& row = groups[static_cast<std::size_t>(group)];
    // The loop stops at whichever ends first, the ticks or the group's recordings, so extra ticks
    // are ignored.
    for (std::size_t i = 0; i < ticked.size() && static_cast<int32_t>(i) < row.count; ++i) {
        if (!ticked[i]) continue;
        const int32_t t = row.first + static_cast<int32_t>(i);
        // Adjacent ticked rows become one record.
        if (!records.empty() && records.back().skip + records.back().take == t) {
            // With first = 10 and rows 0, 1 and 3 ticked: t = 10 opens skip 10 take 1; t = 11
            // equals 10 + 1, so take becomes 2; t = 13 is not 12, so it opens skip 13 take 1.
            ++records.back().take;
            continue;
        }
        records.push_back(RecordFor(timeline, t, 1, folder, "F%Y-%m-%d-%H-%M-%S", false));
    }
    return records;
}

std::vector<int32_t> DamagedRecordings(const Timeline& timeline) {
    std::vector<int32_t> damaged;
    const auto& entries = timeline.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Damaged()) damaged.push_back(static_cast<int32_t>(i));
    return damaged;
}

std::vector<JobGroup> RepairRecordsFromDialogRows(const Timeline& timeline, const std::vector<bool>& ticked,
                                                  const std::string& folder) {
    std::vector<JobGroup> records;
    const std::vector<int32_t> damaged = DamagedRecordings(timeline);
    // Row i is the i-th damaged recording as found now, so the dialog must list them in
    // DamagedRecordings order.
    for (std::size_t i = 0; i < ticked.size() && i < damaged.size(); ++i) {
        if (!ticked[i]) continue;
        JobGroup record = RecordFor(timeline, damaged[i], 1, folder, "F%Y-%m-%d-%H-%M-%S", false);
        record.repairedIndex = damaged[i];
        records.push_back(record);
    }
    return records;
}

int64_t JobProgressUnits(const Timeline& timeline, JobEvent event, const std::vector<JobGroup>& records) {
    const auto& entries = timeline.Entries();
    int64_t units = 0;
    switch (event) {
        case JobEvent::kBackupByGroup:
            for (const JobGroup& record : records)
                for (int32_t i = std::max(record.skip, 0); i < record.skip + record.take; ++i) {
                    if (static_cast<std::size_t>(i) >= entries.size()) break;
                    const TimelineEntry& entry = entries[static_cast<std::size_t>(i)];
                    units += std::max<int64_t>(entry.shownEnd - entry.shownStart, 0);
                }
            break;
        case JobEvent::kKmlByGroup:
        case JobEvent::kRepairByGroup:
            // One unit for the start plus one per record.
            units = static_cast<int64_t>(records.size()) + 1;
            break;
        case JobEvent::kDeleteByGroup:
        case JobEvent::kUnlockByGroup:
            for (const JobGroup& record : records) units += std::max(record.take, 0);
            break;
        case JobEvent::kKmlByGpsLog:
        case JobEvent::kNone:
            units = 1;
            break;
    }
    // Never below 1, so JobProgressStep never divides by zero.
    return std::max<int64_t>(units, 1);
}

double JobProgressStep(const Timeline& timeline, JobEvent event, const std::vector<JobGroup>& records) {
    // Four units give a step of 0.25.
    return 1.0 / static_cast<double>(JobProgressUnits(timeline, event, records));
}

}  // namespace qrn
