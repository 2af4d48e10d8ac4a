#pragma once
// Matches each presented video frame with the GPS fix of its recording: the recording's fixes
// (one per second, each stamped with the frame it belongs to) are walked with a cursor as the
// frames go by, so that the GPS display changes once per fix and goes blank when the fixes stop.
//
// Thread: the engine's playback thread (and the controlling thread while it does not run).
#include <cstdint>
#include <vector>

#include "container/sidedata/GpsValEntry.h"
#include "playback/rings/FrameDescriptor.h"

namespace qrn {

class GpsMatcher {
public:
    // Frames further than this from a fix are taken as having none.
    static constexpr uint32_t kReachFrames = 60;

    // Replaces the track (in frame order, as the recording stores it) and starts at its first fix.
    void Load(std::vector<GpsValEntry> track);
    void Clear() { Load({}); }
    bool HasTrack() const { return !m_track.empty(); }

    // Fills the descriptor's GPS state for frame `frame`: 1 with the fix's values, 2 for no fix,
    // 0 to leave the display as it is. The shown state and values (what the display shows after
    // this frame) are filled in every case.
    void Match(uint32_t frame, FrameDescriptor& descriptor);
    // After a seek: the cursor goes to the first fix at or after `frame`, and the shown fix
    // becomes the latest valid one before `frame` within kReachFrames, or none.
    void Seek(uint32_t frame);

private:
    void Show(FrameDescriptor& descriptor) const;

    std::vector<GpsValEntry> m_track;
    std::size_t m_cursor = 0;
    // What the display shows: the last fix given with state 1, or none.
    bool m_showing = false;
    GpsValEntry m_shown;
};

}  // namespace qrn
