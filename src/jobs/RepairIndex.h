#pragma once
// The index the repair rebuilds from the chunks of a recording that was cut off: fed the
// chunks in card order, it lists each second's video chunks and then its audio chunk, stretches
// a second that holds too few video chunks to the recording's frame rate so that sound and
// picture stay in step, and counts the frames the header is given.
#include <array>
#include <cstdint>
#include <vector>

namespace qrn {

// For a second of n video chunks (0 < n < fps): which of them fills each of the fps slots.
// The first chunk is always shown twice and the further repeats are spread evenly, in order
// (n = 25, fps = 30 repeats 0, 4, 9, 14 and 19). Empty when there is nothing to stretch.
std::vector<int> StretchSources(int n, int fps);

class RepairIndex {
public:
    static constexpr uint32_t kEntryBytes = 16;
    static constexpr uint32_t kFlags = 0x10;  // both kinds, as the recorder marks them
    // The video entries of one second and its audio entry: what one move into the index takes.
    static constexpr int kPendingEntries = 64;
    // Seconds are stretched only above this rate.
    static constexpr int kStretchAboveFps = 20;

    // `fps`: the recording's rate; `capacity`: how many entries fit before the side data.
    RepairIndex(int fps, uint32_t capacity);

    // One chunk at `offset` (from the "movi" fourcc) with `size` data bytes. False when the
    // index would not have room for what the chunk adds: the data then ends before it.
    bool AddVideo(uint32_t offset, uint32_t size);
    bool AddAudio(uint32_t offset, uint32_t size);
    // The data ended: the last pending video chunk may be half written and is left out; the
    // others are kept.
    void End();

    // The entries, 16 bytes each (tag, flags, offset, size).
    const std::vector<uint8_t>& Entries() const { return m_entries; }
    uint32_t EntryCount() const { return static_cast<uint32_t>(m_entries.size() / kEntryBytes); }
    uint32_t VideoEntries() const { return m_videoEntries; }
    // The header's frame count: one more than the video entries, as the recorder counts.
    uint32_t Frames() const { return m_videoEntries + 1; }

private:
    struct Pending {
        uint32_t offset;
        uint32_t size;
    };
    void Append(const char* tag, uint32_t offset, uint32_t size);
    void MovePending(int count);

    int m_fps;
    uint32_t m_capacity;
    std::array<Pending, kPendingEntries> m_pending{};
    int m_pendingCount = 0;
    int m_videoSinceAudio = 0;  // the pending ones and those moved early in the same second
    uint32_t m_videoEntries = 0;
    std::vector<uint8_t> m_entries;
};

}  // namespace qrn
