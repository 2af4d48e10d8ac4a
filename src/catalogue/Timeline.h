#pragma once
// The main window's timeline: one entry per catalogue entry, gathered into groups of
// consecutive recordings, and the texts of the group list and of the recording grid built from
// it. It holds as many recordings as the catalogue has (no limit of its own).
//
// Threads: built and read on the user interface thread (or by qrn), never by the engine.
#include <cstdint>
#include <string>
#include <vector>

#include "base/TextIds.h"
#include "catalogue/TimelineEntry.h"
#include "catalogue/YQFileInfo.h"

namespace qrn {

class RecordingCatalogue;

// One row of the group list.
struct GroupRow {
    int32_t first = 0;  // timeline index of its first recording
    int32_t count = 0;
    int32_t image = 0;  // 0 normal, 1 locked, 2 damaged (by its first recording)
    // The five column texts: ID, Resolution, StartTime, Length, Estimate Size. The ID column
    // shows `id` followed by the string-table text `idSuffixText` (kTextLockedSuffix,
    // kTextDamagedSuffix, or 0 for none) in the user's language.
    std::string id;
    int32_t idSuffixText = 0;
    std::string resolution;
    std::string startTime;
    std::string length;
    std::string size;
};

class Timeline {
public:
    static constexpr int32_t kImageNormal = 0;
    static constexpr int32_t kImageLocked = 1;
    static constexpr int32_t kImageDamaged = 2;
    // A recording opens a new group when it starts more than this long after the previous
    // one ended.
    static constexpr int64_t kMaxGapSeconds = 2;

    // Rebuilds from the catalogue entries in catalogue order and traces every recording's start
    // and end. False (and empty) when there are none: the caller warns with kTextNoVideoData.
    bool Build(const std::vector<YQFileInfo>& catalogue);
    bool Build(const RecordingCatalogue& catalogue);
    void Clear();

    const std::vector<TimelineEntry>& Entries() const { return m_entries; }
    const std::vector<GroupRow>& Groups() const { return m_groups; }
    // Index of the last entry; -1 when nothing is loaded.
    int32_t LastIndex() const { return static_cast<int32_t>(m_entries.size()) - 1; }

    // 1-based position of recording `index` within its group; 0 when out of range.
    int32_t PositionInGroup(int32_t index) const;
    // The grid's label cell of recording `index`: "G<group>-<position>", both 1-based.
    std::string GridLabel(int32_t index) const;
    // The grid's time cell: the shown start, set off by eight blanks unless the recording is
    // locked or damaged.
    std::string GridTimeText(int32_t index) const;

    // Group list texts. IdText is the 1-based group number; its suffix text id and image
    // follow from the group's first recording.
    static std::string IdText(int32_t group);
    static int32_t IdSuffixText(const TimelineEntry& first);
    static int32_t Image(const TimelineEntry& first);
    static std::string LengthText(int64_t seconds);
    static std::string SizeText(int64_t mib);

private:
    std::vector<TimelineEntry> m_entries;
    std::vector<GroupRow> m_groups;
};

}  // namespace qrn
