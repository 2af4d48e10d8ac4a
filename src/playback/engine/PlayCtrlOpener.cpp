// The engine's next-file opener: opens the playlist entry that follows the current one in the
// decoder slot the playback thread does not use, so that the reader can go straight on.
#include <chrono>
#include <thread>

#include "playback/PlaybackTrace.h"
#include "playback/engine/PlayCtrl.h"

namespace qrn {

namespace {
// The opener holds back this long before it opens the next recording, so that its reads of the
// next recording's headers and index do not compete with the reader filling the rings of the
// one that has just started.
constexpr auto kOpenerHoldBack = std::chrono::milliseconds(500);
}  // namespace

void PlayCtrl::Run(GinThreadTag<int>) {
    m_openerThread.store(std::this_thread::get_id());
    const int32_t current = m_currentSlot.load();
    if (!GinThread<int>::SleepUnlessStopped(kOpenerHoldBack)) {
        m_openerState.store(OpenerState::kIdle);
        Signal();
        m_openerThread.store(std::thread::id());
        return;
    }
    m_openerState.store(OpenerState::kWorking);
    const int32_t count = static_cast<int32_t>(m_playlist.size());
    const int32_t index = m_playlistIndex.load();
    int32_t target = -1;
    if (m_repeat.load())
        target = index >= m_repeatLast.load() ? m_repeatFirst.load() : index + 1;
    else if (index < count - 1)
        target = index + 1;

    OpenerState result = OpenerState::kIdle;
    if (target >= 0 && target < count) {
        // This slot was released by the playback thread: nobody else touches it now.
        const std::size_t other = static_cast<std::size_t>(1 - current);
        AVIDec* decoder = m_slots[other];
        if (decoder != nullptr) {
            decoder->Close();
            m_slotFileIndex[other].store(target);
            const std::string& path = m_playlist[static_cast<std::size_t>(target)].path;
            if (decoder->Open(path, true) == 0) {
                const VideoFormat* format = decoder->GetVideoFormat();
                if (format != nullptr && format->formatId == kVideoFormatMjpeg &&
                    decoder->GetTotalFrames() > 0) {
                    result = OpenerState::kReady;
                } else {
                    PLAYBACK_TRACE("PlayCtrl::OpenNextFile() - %s is not playable \n", path.c_str());
                    decoder->Close();
                }
            } else {
                PLAYBACK_TRACE("PlayCtrl::OpenNextFile() - cannot open %s \n", path.c_str());
            }
        }
    }
    m_openerState.store(result);
    Signal();  // the reader may be waiting for the result
    m_openerThread.store(std::thread::id());
}

}  // namespace qrn
