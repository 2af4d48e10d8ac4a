#include "playback/rings/FrameRings.h"

namespace qrn {

void FrameRings::Reset() {
    video.m_lock.Lock();
    audio.m_lock.Lock();
    video.ResetLocked();
    audio.ResetLocked();
    audio.m_lock.Unlock();
    video.m_lock.Unlock();
}

}  // namespace qrn
