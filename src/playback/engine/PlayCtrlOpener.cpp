// The engine's next-file opener: opens the playlist entry that follows the current one in the
// decoder slot the playback thread does not use, so that the reader can go straight on.
#include <chrono>
#include <thread>

#include "playback/PlaybackTrace.h"
#include "playback/engine/PlayCtrl.h"

namespace qrn {

void PlayCtrl::Run(GinThreadTag<int>) {
    m_openerThread.store(std::this_thread::get_id());
    const int32_t current = m_currentSlot.load();
    if (!GinThread<int>::SleepUnlessStopped(std::chrono::milliseconds(500))) {
        m_openerState.store(-1);
        m_openerThread.store(std::thread::id());
        return;
    }
    m_openerState.store(2);
    const int32_t count = static_cast<int32_t>(m_playlist.size());
    const int32_t index = m_playlistIndex.load();
    int32_t target = -1;
    if (m_repeat.load())
        target = index >= m_repeatLast.load() ? m_repeatFirst.load() : index + 1;
    else if (index < count - 1)
        target = index + 1;

    int32_t result = -1;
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
                    result = 0;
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
    m_openerThread.store(std::thread::id());
}

}  // namespace qrn
