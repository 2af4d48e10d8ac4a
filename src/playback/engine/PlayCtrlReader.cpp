// The engine's reader thread: fills the frame rings from the reader decoder ahead of the
// playback thread, skips frames when it cannot keep up with the speed, and carries on with the
// recording the opener has made ready in the other slot.
#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>

#include "base/NowNs.h"
#include "playback/PlaybackTrace.h"
#include "playback/engine/PlayCtrl.h"

namespace qrn {

namespace {
constexpr std::size_t kRateHistory = 20;
// The read rate is measured over windows of one media second.
constexpr double kMeasureWindowNs = 1001e6;  // the first whole millisecond past the second
}  // namespace

// Working values of one run of the reader thread; owned by that thread.
struct PlayCtrl::ReaderWork {
    AVIDec* decoder = nullptr;
    uint32_t slot = 0;
    uint32_t fileIndex = 0;  // stamped on every record
    int32_t speed = kNormalSpeed;

    // Rate model of the recording being read; a change of rate or picture size starts it again.
    uint32_t fps = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool haveModel = false;
    uint32_t expected = 1;  // frames per second the playback side consumes
    std::array<uint32_t, kRateHistory> history{};
    std::size_t historyAt = 0;
    int64_t windowStart = 0;
    uint32_t windowFirst = 0;
    uint32_t lastFrame = 0;
    bool firstWindow = false;
    uint32_t every = 0;
    uint32_t period = 0;
    uint32_t counter = 0;
    uint32_t c = 0;  // fixed per-read skip at fast speeds
    uint32_t skip = 0;

    bool audioEnded = false;
    bool haveAudio = false;  // read, not yet taken by the ring
    AudioRing::Entry audio;
    bool haveVideo = false;
    VideoRing::Entry video;
    bool videoEnded = false;
    bool waitingForSwitch = false;
};

bool PlayCtrl::ReaderStopped() const {
    return m_readerStop.load() || GinThread<char>::StopRequested();
}

template <typename Ready>
void PlayCtrl::ReaderWait(Ready ready, int64_t deadlineNs) {
    std::unique_lock<std::mutex> hold(m_signalLock);
    while (!ready()) {
        if (deadlineNs == 0) {
            m_signal.wait(hold);
        } else {
            const int64_t left = deadlineNs - NowNs();
            if (left <= 0) return;
            m_signal.wait_for(hold, std::chrono::nanoseconds(left));
        }
        m_statistics.readerWakeups.fetch_add(1, std::memory_order_relaxed);
    }
}

bool PlayCtrl::ReaderHasWork(ReaderWork& w) {
    if (ReaderStopped() || m_speedIndex.load() != w.speed || m_switchAcknowledged.load()) return true;
    if (w.haveVideo ? m_rings.video.Count() < VideoAdmissionLimit(w.speed) : m_rings.video.Bytes().HasRoom())
        return true;
    if (w.haveAudio) return m_rings.audio.Count() < AudioAdmissionLimit(w.speed);
    return w.speed == kNormalSpeed && !w.audioEnded && m_rings.audio.Bytes().HasRoom();
}

bool PlayCtrl::WaitRingsDrained() {
    bool drained = false;
    ReaderWait([&] {
        if (ReaderStopped()) return true;
        drained = m_rings.video.Count() == 0 && m_rings.audio.Count() == 0;
        return drained;
    });
    return drained;
}

bool PlayCtrl::EnsureReaderVideoRecord(const VideoFormat& format) {
    if (m_readerVideo != nullptr && m_readerVideo->format.width == format.width &&
        m_readerVideo->format.height == format.height && m_readerVideo->format.formatId == format.formatId)
        return true;
    if (m_readerVideo != nullptr) m_readerVideo->Release();
    m_readerVideo = VideoFrameRecord::Create(format);
    return m_readerVideo != nullptr;
}

void PlayCtrl::MarkReaderRunning() {
    if (m_readerState.exchange(ReaderState::kRunning) != ReaderState::kRunning) Signal();
}

void PlayCtrl::StartOpener() {
    // A run that has just reported its result may not have returned yet: let it, or the new
    // start would be taken for it and the request never served.
    GinThread<int>::StopAndWait();
    m_openerState.store(OpenerState::kRequested);
    if (!GinThread<int>::StartNoWait()) m_openerState.store(OpenerState::kIdle);
}

void PlayCtrl::ReadRecording(ReaderWork& w) {
    AVIDec* decoder = w.decoder;
    const VideoFormat* format = decoder != nullptr ? decoder->GetVideoFormat() : nullptr;
    if (format == nullptr || !EnsureReaderVideoRecord(*format)) {
        PLAYBACK_TRACE("PlayCtrl::ReadThread() - no video to read \n");
        w.videoEnded = true;
        MarkReaderRunning();
        return;
    }
    const uint32_t fps = decoder->GetFrameRate();
    if (!w.haveModel || fps != w.fps || format->width != w.width || format->height != w.height) {
        w.haveModel = true;
        w.fps = fps;
        w.width = format->width;
        w.height = format->height;
        w.expected = std::max<uint32_t>(1, static_cast<uint32_t>(fps / Factor(w.speed)));
        w.history.fill(fps);
    }
    w.windowStart = NowNs();
    w.windowFirst = 0;
    w.historyAt = 0;
    w.skip = 0;
    w.audioEnded = false;
    w.videoEnded = false;

    ByteRing& videoBytes = m_rings.video.Bytes();
    ByteRing& audioBytes = m_rings.audio.Bytes();
    while (!ReaderStopped() && !w.videoEnded) {
        const int32_t speed = m_speedIndex.load();
        if (speed != w.speed) {
            w.speed = speed;
            // Slow speeds read as normal speed does.
            w.expected =
                std::max<uint32_t>(1, static_cast<uint32_t>(w.fps / Factor(std::max(speed, kNormalSpeed))));
            w.windowStart = NowNs();
            w.firstWindow = true;
            w.c = 0;
        }
        const double factor = Factor(w.speed);

        // Sound is read only at normal speed.
        if (w.speed == kNormalSpeed && !w.haveAudio && !w.audioEnded && audioBytes.HasRoom()) {
            bool read;
            {
                std::lock_guard<GinMutex> hold(m_decoderLock);
                read = decoder->ReadAudioInto(m_readerAudio.get());
            }
            if (!read) {
                w.audioEnded = true;  // a recording without sound plays silently
            } else if (m_readerAudio->dataSize > audioBytes.Margin()) {
                PLAYBACK_TRACE("PlayCtrl::ReadThread() - audio chunk of %u bytes too large, dropped \n",
                               m_readerAudio->dataSize);
            } else if (const uint8_t* payload = audioBytes.Store(m_readerAudio->data.data(),
                                                                 m_readerAudio->dataSize, m_readerStop)) {
                m_readerAudio->fileIndex = w.fileIndex;
                m_readerAudio->decoderSlot = w.slot;
                w.audio = AudioRing::Entry::From(*m_readerAudio, payload);
                w.haveAudio = true;
            }
        }

        if (!w.haveVideo && videoBytes.HasRoom()) {
            bool read;
            {
                std::lock_guard<GinMutex> hold(m_decoderLock);
                read = decoder->ReadVideoInto(m_readerVideo, w.skip);
            }
            if (!read) {
                w.videoEnded = true;
            } else {
                m_statistics.readerSkipped.fetch_add(w.skip);
                w.lastFrame = m_readerVideo->frameNumber;
                if (w.windowFirst == 0) w.windowFirst = w.lastFrame;
                if (m_readerVideo->dataSize > videoBytes.Margin()) {
                    PLAYBACK_TRACE(
                        "PlayCtrl::ReadThread() - video frame %u of %u bytes too large, dropped \n",
                        m_readerVideo->frameNumber, m_readerVideo->dataSize);
                } else if (const uint8_t* payload = videoBytes.Store(m_readerVideo->Data(),
                                                                     m_readerVideo->dataSize, m_readerStop)) {
                    m_readerVideo->fileIndex = w.fileIndex;
                    m_readerVideo->decoderSlot = w.slot;
                    w.video = VideoRing::Entry::From(*m_readerVideo, payload);
                    w.haveVideo = true;
                }
            }
        }

        if (w.haveAudio && m_rings.audio.Push(w.audio, w.speed)) w.haveAudio = false;

        // Measure how fast frames are read, in frames per media second, once a second.
        const int64_t now = NowNs();
        const int64_t elapsedMs =
            static_cast<int64_t>(static_cast<double>(now - w.windowStart) / factor / 1e6);
        if (elapsedMs > 1000) {
            const int64_t seconds = elapsedMs / 1000;
            const int64_t frames = static_cast<int64_t>(w.lastFrame) - static_cast<int64_t>(w.windowFirst);
            w.history[w.historyAt] = static_cast<uint32_t>(std::max<int64_t>(0, frames / seconds));
            w.historyAt = (w.historyAt + 1) % kRateHistory;
            const int64_t average = std::accumulate(w.history.begin(), w.history.end(), int64_t{0}) /
                                    static_cast<int64_t>(kRateHistory);
            const int64_t buffered = static_cast<int64_t>(m_rings.video.Count() / w.expected);
            int64_t q = average;
            if (buffered < 8) q += buffered - 10;
            if (q < 10) q = 10;
            w.every = 0;
            w.period = 0;
            const int64_t fpsNow = w.fps;
            if (q < fpsNow / 2)
                w.every = static_cast<uint32_t>(fpsNow / q + 1);
            else if (q < fpsNow)
                w.period = static_cast<uint32_t>(fpsNow / (fpsNow - q));
            w.windowStart = now;
            w.windowFirst = w.lastFrame;
            w.firstWindow = false;
        }

        uint32_t next = 0;
        int32_t drops = 0;
        if (w.haveVideo) {
            if (m_rings.video.Push(w.video, w.speed, &drops)) {
                if (w.speed > kNormalSpeed && w.period > 0) {
                    if (w.counter == 0 || --w.counter == 0) {
                        next = 1;
                        w.counter = w.period;
                    }
                } else if (w.every > 0) {
                    next = w.every;
                }
                w.haveVideo = false;
            } else {
                drops = 0;
            }
        }

        MarkReaderRunning();
        if (m_switchAcknowledged.load()) {
            if (m_playlistMode.load() == kPlaylist) StartOpener();
            m_switchAcknowledged.store(false);
            w.waitingForSwitch = false;
        }

        next += w.every;
        if (m_rings.video.Count() <= w.expected) {
            if (!w.firstWindow && w.c == 0)
                w.c = w.speed > kNormalSpeed ? static_cast<uint32_t>(1.0 / factor) - 1 : 0;
            next += static_cast<uint32_t>(std::max(drops, 0));
        }
        w.skip = next + w.c;

        // With the rings full there is nothing to do until the playback side takes something
        // (or the speed changes, a switch is acknowledged, a stop comes); the rate is still
        // measured once a second.
        const auto windowEnd = w.windowStart + static_cast<int64_t>(kMeasureWindowNs * factor) + 1;
        ReaderWait([&] { return ReaderHasWork(w); }, windowEnd);
    }
}

bool PlayCtrl::NextRecording(ReaderWork& w) {
    for (;;) {
        ReaderWait([this] {
            const OpenerState state = m_openerState.load();
            return ReaderStopped() || state == OpenerState::kIdle || state == OpenerState::kReady;
        });
        if (ReaderStopped()) return false;
        if (m_openerState.load() == OpenerState::kReady) {
            m_openerState.store(OpenerState::kIdle);
            const uint32_t other = 1 - w.slot;
            AVIDec* next = m_slots[other];
            if (next == nullptr || next->GetTotalFrames() == 0) return false;
            m_readerDecoder.store(next);
            w.decoder = next;
            w.slot = other;
            w.fileIndex = static_cast<uint32_t>(m_slotFileIndex[other].load());
            w.waitingForSwitch = true;
            return true;  // the rings are not reset: its frames follow the current ones
        }
        // Nothing ready: the entry after the current one could not be opened. Skip it once the
        // current recording has been played out, and let the opener try the one after it.
        const int32_t count = static_cast<int32_t>(m_playlist.size());
        int32_t index = m_playlistIndex.load();
        if (m_repeat.load()) {
            const int32_t first = m_repeatFirst.load();
            const int32_t last = m_repeatLast.load();
            if (first == last) return false;
            WaitRingsDrained();
            if (ReaderStopped()) return false;
            index = index < last ? index + 1 : first;
        } else {
            if (index >= count - 1) return false;
            WaitRingsDrained();
            if (ReaderStopped()) return false;
            index = index + 1;
        }
        if (index < 0 || index >= count) return false;
        m_playlistIndex.store(index);
        Event(kEventFrameCount, 0);
        Event(kEventIndexChanged, index);
        StartOpener();
    }
}

void PlayCtrl::Run(GinThreadTag<char>) {
    m_readerThread.store(std::this_thread::get_id());
    m_rings.Reset();
    ReaderWork w;
    w.decoder = m_readerDecoder.load();
    w.slot = static_cast<uint32_t>(SlotOf(w.decoder));
    w.fileIndex = static_cast<uint32_t>(m_playlistIndex.load());
    w.speed = m_speedIndex.load();
    if (m_playlistMode.load() == kPlaylist) StartOpener();

    for (;;) {
        ReadRecording(w);
        if (ReaderStopped()) break;
        if (w.waitingForSwitch) {
            // The opener may use the other slot only once the playback thread has left it.
            ReaderWait([this] { return ReaderStopped() || m_switchAcknowledged.load(); });
            if (ReaderStopped()) break;
            m_switchAcknowledged.store(false);
            w.waitingForSwitch = false;
            if (m_playlistMode.load() == kPlaylist) StartOpener();
        }
        if (!(w.videoEnded && m_playlistMode.load() == kPlaylist && NextRecording(w))) break;
    }
    const bool drained = WaitRingsDrained();
    GinThread<int>::StopAndWait();
    m_openerState.store(OpenerState::kIdle);
    m_readerState.store(ReaderState::kFinished);
    if (drained) m_statistics.readerDrained.fetch_add(1);
    Signal();  // the playback thread may still wait for the reader's start
    m_readerThread.store(std::thread::id());
}

}  // namespace qrn
