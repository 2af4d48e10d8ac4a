/*
 * Resets both rings under both locks, taking the video lock first and releasing in reverse order.
 */
#include "playback/rings/FrameRings.h"

namespace qrn {

void FrameRings::Reset() {
    video.Lock().Lock();
    audio.Lock().Lock();
    video.ResetLocked();
    audio.ResetLocked();
    audio.Lock().Unlock();
    video.Lock().Unlock();
}

}  // namespace qrn
