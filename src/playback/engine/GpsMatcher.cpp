#include "playback/engine/GpsMatcher.h"

#include <utility>

namespace qrn {

void GpsMatcher::Load(std::vector<GpsValEntry> track) {
    m_track = std::move(track);
    m_cursor = 0;
    m_showing = false;
}

void GpsMatcher::Match(uint32_t frame, FrameDescriptor& descriptor) {
    if (m_track.empty()) {
        descriptor.gpsState = FrameDescriptor::kGpsNoFix;
    } else {
        const GpsValEntry& sample = m_track[m_cursor];
        if (frame < sample.index) {
            // Before the fix the cursor waits on: keep what is shown, unless the fix is far ahead.
            descriptor.gpsState = frame + kReachFrames < sample.index ? FrameDescriptor::kGpsNoFix
                                                                      : FrameDescriptor::kGpsLeaveUnchanged;
        } else {
            descriptor.gpsState = sample.valid != 0 ? FrameDescriptor::kGpsFix : FrameDescriptor::kGpsNoFix;
            if (sample.valid != 0) m_shown = sample;
            if (m_cursor + 1 == m_track.size()) {
                if (frame - sample.index > kReachFrames) descriptor.gpsState = FrameDescriptor::kGpsNoFix;
            } else {
                ++m_cursor;
            }
        }
    }
    if (descriptor.gpsState == FrameDescriptor::kGpsFix) m_showing = true;
    if (descriptor.gpsState == FrameDescriptor::kGpsNoFix) m_showing = false;
    Show(descriptor);
}

void GpsMatcher::Seek(uint32_t frame) {
    m_cursor = 0;
    while (m_cursor + 1 < m_track.size() && m_track[m_cursor].index < frame) ++m_cursor;
    // What the display shows now is the fix of the new place, not the one shown before the seek:
    // the latest fix before the frame when it is valid and near enough, else none.
    m_showing = false;
    if (m_track.empty()) return;
    const bool cursorBefore = m_track[m_cursor].index < frame;
    if (!cursorBefore && m_cursor == 0) return;
    const GpsValEntry& before = m_track[cursorBefore ? m_cursor : m_cursor - 1];
    if (before.valid != 0 && frame - before.index <= kReachFrames) {
        m_shown = before;
        m_showing = true;
    }
}

void GpsMatcher::Show(FrameDescriptor& descriptor) const {
    descriptor.gpsShown = m_showing;
    if (!m_showing) return;
    descriptor.latitude = m_shown.latitude;
    descriptor.longitude = m_shown.longitude;
    descriptor.speed = m_shown.speed;
    descriptor.direction = m_shown.direction;
}

}  // namespace qrn
