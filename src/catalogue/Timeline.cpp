/*
 * Turns catalogue entries into timeline entries and group rows. Build reads each recording's start
 * from its start time and its length from frames / fps. It opens a new group on a gap, on damage,
 * on a change of group key or on a change of lock state. Within a group, the recordings are laid
 * end to end on a shown time line. Build then collects the contiguous groups into rows, fills
 * their texts and traces each recording. The grid helpers read the built entries and return empty
 * text or 0 for an index out of range.
 */
#include "catalogue/Timeline.h"

#include <cstdio>

#include "catalogue/CatalogueTrace.h"
#include "catalogue/RecordingCatalogue.h"
#include "container/reader/YQAviHeader.h"

// The timeline's traces are the main window's: no source location.

namespace qrn {
namespace {

constexpr const char* kListTimeFormat = "%Y/%m/%d %H:%M:%S";
constexpr const char* kGridTimeFormat = "%Y/%m/%d  %H:%M:%S ";

struct Length {
    int64_t whole = 0;    // frames / fps, whole seconds
    double fraction = 0;  // what is left over
};

// A recording without a frame rate is taken to last no time rather than divided by zero.
Length LengthOf(uint32_t frames, uint8_t fps) {
    if (frames == 0 || fps == 0) return {};
    Length length;
    length.whole = frames / fps;
    length.fraction = static_cast<double>(frames) / fps - static_cast<double>(length.whole);
    return length;
}

TimelineEntry EntryFor(const YQFileInfo& info) {
    TimelineEntry entry;
    const Length length = LengthOf(info.TotalFrames(), info.Fps());
    entry.start = RecorderTimeToSeconds(info.StartTime());
    // With no frames, end is 0 rather than start, so the next recording's gap is its full start
    // time and it opens a new group.
    entry.end = info.TotalFrames() == 0 ? 0 : entry.start + length.whole;
    entry.fraction = length.fraction;
    entry.lockFlags = info.LockFlags();
    entry.extraByte = info.KeptIndex();
    entry.damaged = info.NoFrames();
    entry.resolution = info.ResolutionCode();
    entry.sizeMiB = info.SizeMiB();
    // Only the low byte is kept, so keys that differ only above bit 7 count as one group here,
    // even though Order kept them apart.
    entry.groupKey = static_cast<uint8_t>(info.GroupKey() & 0xFF);
    entry.frames = info.TotalFrames();
    entry.duration = static_cast<double>(entry.end - entry.start);
    return entry;
}

}  // namespace

void Timeline::Clear() {
    m_entries.clear();
    m_groups.clear();
}

bool Timeline::Build(const RecordingCatalogue& catalogue) {
    return Build(catalogue.Entries());
}

bool Timeline::Build(const std::vector<YQFileInfo>& catalogue) {
    Clear();
    if (catalogue.empty()) return false;
    m_entries.reserve(catalogue.size());
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        TimelineEntry entry = EntryFor(catalogue[i]);
        const int64_t whole = LengthOf(catalogue[i].TotalFrames(), catalogue[i].Fps()).whole;
        if (i == 0) {
            entry.shownStart = entry.start;
        } else {
            const TimelineEntry& previous = m_entries.back();
            // A previous recording with a fraction is counted as running one more second. For
            // example, if the previous end is 100 with fraction 0.5, a start at 103 gives gap 2
            // and stays in the group, while a start at 104 gives gap 3 and opens a new group.
            const int64_t gap = entry.start - previous.end - (previous.fraction > 0 ? 1 : 0);
            // Any damaged recording after the first always opens its own group.
            const bool opensGroup = gap > kMaxGapSeconds || entry.Damaged() ||
                                    entry.groupKey != previous.groupKey ||
                                    entry.Locked() != previous.Locked();
            if (opensGroup) {
                entry.group = previous.group + 1;
                entry.groupStartMarker = static_cast<int32_t>(i);
                entry.shownStart = entry.start;
            } else {
                entry.group = previous.group;
                // A recording that ran a tenth of a second or more past its last whole second
                // takes the next second on the line.
                entry.shownStart = previous.shownEnd + (entry.fraction < 0.1 ? 0 : 1);
            }
        }
        entry.shownEnd = entry.shownStart + whole;
        m_entries.push_back(entry);
    }

    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const TimelineEntry& entry = m_entries[i];
        // Group numbers only grow by one from entry to entry, so each group is a contiguous run
        // and its number equals its row index.
        if (m_groups.empty() || entry.group != static_cast<int32_t>(m_groups.size()) - 1) {
            GroupRow row;
            row.first = static_cast<int32_t>(i);
            m_groups.push_back(row);
        }
        ++m_groups.back().count;
    }
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        GroupRow& row = m_groups[g];
        const TimelineEntry& first = m_entries[static_cast<std::size_t>(row.first)];
        const TimelineEntry& last = m_entries[static_cast<std::size_t>(row.first + row.count - 1)];
        int64_t sizeMiB = 0;
        for (int32_t k = row.first; k < row.first + row.count; ++k)
            sizeMiB += m_entries[static_cast<std::size_t>(k)].sizeMiB;
        row.id = IdText(static_cast<int32_t>(g));
        row.idSuffixText = IdSuffixText(first);
        row.image = Image(first);
        row.resolution = ResolutionName(first.resolution);
        row.startTime = FormatRecorderTime(first.shownStart, kListTimeFormat);
        // The length runs from the first start to the last end on the recorder's clock, so the
        // gaps inside the group are included. If the last recording has no frames, its end is 0,
        // the length is negative and LengthText gives empty text.
        row.length = LengthText(last.end - first.start);
        row.size = SizeText(sizeMiB);
    }

    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const TimelineEntry& entry = m_entries[i];
        CATALOGUE_TRACE("%d SWet=%s FWet=%s\n", static_cast<int>(i + 1),
                        FormatRecorderTime(entry.start, kListTimeFormat).c_str(),
                        FormatRecorderTime(entry.end, kListTimeFormat).c_str());
        CATALOGUE_TRACE("--------------------------------------------------\n");
    }
    return true;
}

int32_t Timeline::PositionInGroup(int32_t index) const {
    if (index < 0 || index > LastIndex()) return 0;
    const TimelineEntry& entry = m_entries[static_cast<std::size_t>(index)];
    // For example, in a group whose first index is 4, index 6 gives position 3.
    return index - m_groups[static_cast<std::size_t>(entry.group)].first + 1;
}

std::string Timeline::GridLabel(int32_t index) const {
    if (index < 0 || index > LastIndex()) return {};
    char text[32];
    std::snprintf(text, sizeof text, "G%d-%d", m_entries[static_cast<std::size_t>(index)].group + 1,
                  PositionInGroup(index));
    return text;
}

std::string Timeline::GridTimeText(int32_t index) const {
    if (index < 0 || index > LastIndex()) return {};
    const TimelineEntry& entry = m_entries[static_cast<std::size_t>(index)];
    const std::string time = FormatRecorderTime(entry.shownStart, kGridTimeFormat);
    return (entry.Locked() || entry.Damaged() ? " " : "        ") + time;
}

// Group 0 gives "001"; group 999 gives "1000", since %03d is only a minimum width.
std::string Timeline::IdText(int32_t group) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", group + 1);
    return text;
}

// Locked is checked first, so a recording that is both locked and damaged shows the locked suffix;
// Image follows the same order.
int32_t Timeline::IdSuffixText(const TimelineEntry& first) {
    if (first.Locked()) return kTextLockedSuffix;
    if (first.Damaged()) return kTextDamagedSuffix;
    return 0;
}

int32_t Timeline::Image(const TimelineEntry& first) {
    if (first.Locked()) return kImageLocked;
    if (first.Damaged()) return kImageDamaged;
    return kImageNormal;
}

std::string Timeline::LengthText(int64_t seconds) {
    if (seconds < 0) return {};
    const int64_t hours = seconds / 3600;
    const int64_t minutes = (seconds - hours * 3600) / 60;
    // For example, 3725 seconds gives 1 hour, 2 minutes and 5 seconds, shown as "01:02:05".
    const int64_t rest = (seconds - hours * 3600 - minutes * 60) % 60;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(rest));
    return text;
}

std::string Timeline::SizeText(int64_t mib) {
    if (mib < 0) return {};
    // A group too small to reach one MiB still takes room: it is shown as 1 MB.
    char text[32];
    std::snprintf(text, sizeof text, "%lld MB", static_cast<long long>(mib > 0 ? mib : 1));
    return text;
}

}  // namespace qrn
