#include "jobs/RepairIndex.h"

#include <algorithm>
#include <cstring>

#include "base/LittleEndian.h"

namespace qrn {

std::vector<int> StretchSources(int n, int fps) {
    std::vector<int> sources;
    if (n < 1 || n >= fps) return sources;
    const double step = static_cast<double>(n) / static_cast<double>(fps - n);
    int source = 0;
    int k = 1;
    double threshold = 0.0;
    for (int slot = 0; slot < fps; ++slot) {
        // Rounding must never carry the source past the last chunk.
        sources.push_back(std::min(source, n - 1));
        if (k < threshold) {
            ++source;
            ++k;
        } else {
            threshold += step;
        }
    }
    return sources;
}

RepairIndex::RepairIndex(int fps, uint32_t capacity) : m_fps(fps), m_capacity(capacity) {}

void RepairIndex::Append(const char* tag, uint32_t offset, uint32_t size) {
    uint8_t entry[kEntryBytes];
    std::memcpy(entry, tag, 4);
    PutLE32(entry + 4, kFlags);
    PutLE32(entry + 8, offset);
    PutLE32(entry + 12, size);
    m_entries.insert(m_entries.end(), entry, entry + kEntryBytes);
}

void RepairIndex::MovePending(int count) {
    for (int i = 0; i < count; ++i) Append("00dc", m_pending[i].offset, m_pending[i].size);
    m_videoEntries += static_cast<uint32_t>(count);
    m_pendingCount = 0;
}

bool RepairIndex::AddVideo(uint32_t offset, uint32_t size) {
    if (EntryCount() + static_cast<uint32_t>(m_pendingCount) + 1 > m_capacity) return false;
    // A second longer than the pending list holds is no short second: what is pending goes
    // into the index as it stands, and the list keeps room for the second's audio entry.
    if (m_pendingCount == kPendingEntries - 1) MovePending(m_pendingCount);
    m_pending[m_pendingCount++] = {offset, size};
    ++m_videoSinceAudio;
    return true;
}

bool RepairIndex::AddAudio(uint32_t offset, uint32_t size) {
    const int n = m_videoSinceAudio;
    // Stretch only a second whose chunks are all still pending and whose rate the list holds.
    const bool stretch =
        m_fps > kStretchAboveFps && m_fps < kPendingEntries && n >= 1 && n < m_fps && m_pendingCount == n;
    const int videoOut = stretch ? m_fps : m_pendingCount;
    if (EntryCount() + static_cast<uint32_t>(videoOut) + 1 > m_capacity) return false;
    if (stretch) {
        for (int source : StretchSources(n, m_fps))
            Append("00dc", m_pending[source].offset, m_pending[source].size);
        m_videoEntries += static_cast<uint32_t>(m_fps);
        m_pendingCount = 0;
    } else {
        MovePending(m_pendingCount);
    }
    Append("01wb", offset, size);
    m_videoSinceAudio = 0;
    return true;
}

void RepairIndex::End() {
    if (m_pendingCount > 0) MovePending(m_pendingCount - 1);
    m_videoSinceAudio = 0;
}

}  // namespace qrn
