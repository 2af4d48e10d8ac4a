#include "playback/engine/PlayCtrl.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <thread>

#include "base/NowNs.h"
#include "playback/PlaybackTrace.h"

namespace qrn {

namespace {

constexpr int64_t kNanosPerMs = 1000000;
// A chunk due further ahead than this (in media time) waits in the playback thread.
constexpr double kAudioLookAheadNs = 2.5e9;
// A reported latency further than this from the expected lead forces a resynchronising seek.
constexpr int64_t kMaxDriftMs = 300;
// The next recording's first chunk is kept back unless the sound already queued reaches this
// close to the end of the current recording's picture.
constexpr int64_t kFirstAudioMarginMs = 500;
// After starting the reader the playback thread lets it read ahead this long before it takes
// the first frame, so that playback does not start on a nearly empty ring and starve at once.
constexpr auto kReaderHeadStart = std::chrono::milliseconds(200);

// trunc(value x factor), the stretch of a presentation time by a speed factor.
int64_t Scaled(int64_t value, double factor) {
    return static_cast<int64_t>(static_cast<double>(value) * factor);
}

}  // namespace

// Working values of one run of the playback thread; owned by that thread.
struct PlayCtrl::PlaybackWork {
    int32_t speed = kNormalSpeed;
    double factor = 1.0;
    bool firstAudio = false;  // the next recording's first chunk has been handed on
    bool deferred = false;    // the output refused a chunk: wait until it is due
    bool late = false;        // the previous pass found no video frame
    uint32_t skip = 0;        // frames to skip at the next video pop

    bool haveAudio = false;
    AudioRing::Entry audio;
    bool haveVideo = false;
    VideoRing::Entry video;
    VideoRing::Entry lastPopped;  // the last frame taken from the ring

    int64_t t0 = 0;  // a frame with presentation time P is due at t0 + P x factor
    int64_t frameDuration = 0;
    int64_t frameDurationMs = 0;
    uint32_t totalFrames = 0;
    uint32_t fps = 0;
    int32_t lastLatencyMs = 0;
    int32_t audioCorrectionMs = 0;
};

PlayCtrl::PlayCtrl(AVIDec* slotA, AVIDec* slotB)
    : m_readerAudio(std::make_unique<AudioFrameRecord>(kAudioByteRingMargin + 1)) {
    // One byte over the margin: a chunk the ring cannot take shows as too long instead of
    // being cut silently by the reader.
    m_slots = {slotA, slotB};
    m_currentDecoder.store(slotA);
    m_readerDecoder.store(slotA);
    m_slotFileIndex[0].store(0);
    m_slotFileIndex[1].store(0);
}

PlayCtrl::~PlayCtrl() {
    if (GinThread<PlayCtrl>::IsAlive() || GinThread<char>::IsAlive() || GinThread<int>::IsAlive()) {
        PLAYBACK_TRACE("PlayCtrl::~PlayCtrl() - engine threads still running \n");
        // The derived part is gone: stop the threads without handing anything on.
        m_tearingDown.store(true);
        m_state.store(kStopped);
        StopReader();
        GinThread<PlayCtrl>::StopAndWait();
        GinThread<int>::StopAndWait();
    }
    if (m_readerVideo != nullptr) m_readerVideo->Release();
    if (m_firstFrame != nullptr) m_firstFrame->Release();
}

double PlayCtrl::Factor(int32_t speedIndex) {
    return kSpeedFactors[static_cast<std::size_t>(std::clamp(speedIndex, 0, 8))];
}

int32_t PlayCtrl::Present(const VideoRing::Entry& frame) {
    if (m_tearingDown.load()) return 0;
    int64_t none = 0;
    m_statistics.firstFrameNs.compare_exchange_strong(none, NowNs());
    return PresentVideo(frame);
}

void PlayCtrl::Signal() {
    { std::lock_guard<std::mutex> hold(m_signalLock); }
    m_signal.notify_all();
}

int32_t PlayCtrl::Submit(const AudioRing::Entry& chunk, int32_t& latencyMs) {
    if (m_tearingDown.load()) return -1;
    return PlayAudio(chunk, latencyMs);
}

void PlayCtrl::Event(int32_t event, int32_t value, AVIDec* decoder) {
    if (m_tearingDown.load()) return;
    Notify(event, value, decoder);
}

bool PlayCtrl::OnEngineThread() const {
    const std::thread::id self = std::this_thread::get_id();
    return self == m_playbackThread.load() || self == m_readerThread.load() || self == m_openerThread.load();
}

void PlayCtrl::StopPlaybackThread() {
    // The playback thread (or a hand-off it runs) stopping itself: the state change alone makes
    // its loop leave; waiting for itself would never end.
    if (OnEngineThread()) return;
    GinThread<PlayCtrl>::StopAndWait();
}

void PlayCtrl::JoinFinishedPlayback() {
    if (OnEngineThread()) return;
    GinThread<PlayCtrl>::StopAndWait();
}

void PlayCtrl::StopReader() {
    m_readerStop.store(true);
    Signal();
    GinThread<char>::StopAndWait();
}

// ---------------------------------------------------------------------------------------------
// Operations of the controlling thread.

bool PlayCtrl::IsOpen() const {
    // While playing the decoders belong to the engine's threads (the current one may be closed
    // and swapped at any moment); a recording is open by definition.
    if (m_state.load() == kPlaying) return true;
    const AVIDec* decoder = m_currentDecoder.load();
    return decoder != nullptr && decoder->IsOpen();
}

int32_t PlayCtrl::SetDecoders(AVIDec* slotA, AVIDec* slotB) {
    if (slotA == nullptr || slotB == nullptr || slotA == slotB) return -1;
    if (m_state.load() == kPlaying) Stop();
    JoinFinishedPlayback();
    GinThread<int>::StopAndWait();
    for (AVIDec* decoder : m_slots)
        if (decoder != nullptr) decoder->Close();
    m_slots = {slotA, slotB};
    m_currentSlot.store(0);
    m_currentDecoder.store(slotA);
    m_readerDecoder.store(slotA);
    m_openerState.store(OpenerState::kIdle);
    m_state.store(kStopped);
    return 0;
}

void PlayCtrl::SetPlaylist(Playlist playlist) {
    if (m_state.load() == kPlaying) Stop();
    JoinFinishedPlayback();
    m_playlist = std::move(playlist);
    m_playlistMode.store(kPlaylist);
    m_repeat.store(false);
    m_playlistIndex.store(0);
}

void PlayCtrl::PresentFirstFrame() {
    AVIDec* decoder = m_currentDecoder.load();
    if (decoder == nullptr) return;
    const VideoFormat* format = decoder->GetVideoFormat();
    if (format == nullptr) return;
    if (m_firstFrame == nullptr || m_firstFrame->format.width != format->width ||
        m_firstFrame->format.height != format->height) {
        if (m_firstFrame != nullptr) m_firstFrame->Release();
        m_firstFrame = VideoFrameRecord::Create(*format);
        if (m_firstFrame == nullptr) return;
    }
    if (!decoder->ReadVideoInto(m_firstFrame, 0)) return;
    const int32_t slot = m_currentSlot.load();
    m_firstFrame->decoderSlot = static_cast<uint32_t>(slot);
    m_firstFrame->fileIndex = static_cast<uint32_t>(
        m_playlistMode.load() == kPlaylist ? m_slotFileIndex[static_cast<std::size_t>(slot)].load() : 0);
    Present(VideoRing::Entry::From(*m_firstFrame, m_firstFrame->Data()));
}

int32_t PlayCtrl::OpenRecording(const std::string& path) {
    AVIDec* decoder = m_currentDecoder.load();
    if (decoder == nullptr) return -1;
    if (m_state.load() == kPlaying) Stop();
    JoinFinishedPlayback();
    m_openerState.store(OpenerState::kIdle);
    const int result = decoder->Open(path, true);
    if (result != 0) return result;
    const VideoFormat* format = decoder->GetVideoFormat();
    if (format == nullptr || format->formatId != kVideoFormatMjpeg) {
        decoder->Close();
        return -2;
    }
    Event(kEventOpened, 0, decoder);
    Event(kEventFrameCount, static_cast<int32_t>(decoder->GetTotalFrames()));
    PresentFirstFrame();
    return 0;
}

int32_t PlayCtrl::OpenFile(const std::string& path) {
    m_playlistMode.store(kSingleRecording);
    const int32_t result = OpenRecording(path);
    m_state.store(result == 0 ? kStopped : kNothingOpen);
    return result;
}

int32_t PlayCtrl::PlayIndex(int32_t index) {
    // Outside the playlist (negative indices too) nothing changes.
    if (m_playlist.empty() || index < 0 || static_cast<std::size_t>(index) >= m_playlist.size()) return -1;
    if (m_state.load() == kPlaying) Stop();
    JoinFinishedPlayback();
    m_playlistMode.store(kPlaylist);
    m_playlistIndex.store(index);
    if (m_repeat.load() && (index < m_repeatFirst.load() || index > m_repeatLast.load()))
        m_repeat.store(false);
    if (IsOpen()) CloseRecording();
    m_slotFileIndex[static_cast<std::size_t>(m_currentSlot.load())].store(index);
    const int32_t result = OpenRecording(m_playlist[static_cast<std::size_t>(index)].path);
    m_state.store(result == 0 ? kStopped : kNothingOpen);
    return result;
}

int32_t PlayCtrl::Next() {
    const int32_t index = m_playlistIndex.load();
    if (m_playlist.empty() || index >= static_cast<int32_t>(m_playlist.size()) - 1) return -1;
    return PlayIndex(index + 1);  // PlayIndex clears a repeat range the index leaves
}

int32_t PlayCtrl::Back() {
    const int32_t index = m_playlistIndex.load();
    if (index <= 0) return -1;
    return PlayIndex(index - 1);
}

int32_t PlayCtrl::CloseRecording() {
    AVIDec* decoder = m_currentDecoder.load();
    if (decoder == nullptr) return -1;
    if (m_state.load() == kPlaying) Stop();
    JoinFinishedPlayback();
    decoder->Close();
    // Nothing is open any more: Play and the seeks answer "no recording".
    m_state.store(kNothingOpen);
    Event(kEventClosed);
    return 0;
}

int32_t PlayCtrl::Play() {
    if (!IsOpen()) return 1;
    if (m_state.load() == kPlaying) return 0;
    if (!IsAllocated()) return -1;
    // A playback thread that has just ended the playlist may still be in its end handling;
    // starting on top of it would be a no-op and leave state 1 with no thread.
    JoinFinishedPlayback();
    const int32_t previous = m_state.exchange(kPlaying);
    if (!GinThread<PlayCtrl>::Start()) {
        m_state.store(previous);
        return -1;
    }
    return 0;
}

int32_t PlayCtrl::Pause() {
    int32_t playing = kPlaying;
    if (!m_state.compare_exchange_strong(playing, kPaused)) return 1;
    StopPlaybackThread();
    return 0;
}

int32_t PlayCtrl::Stop() {
    int32_t state = m_state.load();
    if (state != kPlaying && !IsOpen()) return 1;
    if (state == kPlaying && m_state.compare_exchange_strong(state, kStopped)) {
        // The playback thread finishes its stop handling itself (first frame shown, state 2).
        StopPlaybackThread();
        if (!OnEngineThread()) GinThread<int>::StopAndWait();
        return 0;
    }
    if (state == kPaused) {
        JoinFinishedPlayback();
        m_state.store(kStopped);
        Event(kEventStopped);
        SeekFrame(0);
    }
    return 0;
}

int32_t PlayCtrl::SeekDecoder(AVIDec* decoder, int32_t frame) {
    if (decoder == nullptr) return 0;
    // A target outside the recording would wrap to a huge unsigned frame number (a negative
    // one) or past the last second: keep it inside.
    const uint32_t total = decoder->GetTotalFrames();
    uint32_t target = frame < 0 ? 0u : static_cast<uint32_t>(frame);
    if (total > 0 && target >= total) target = total - 1;
    const int64_t reached = decoder->SeekVideo(target);
    if (reached < 0) {
        PLAYBACK_TRACE("PlayCtrl::SeekFrame() - seek to %d failed, reading from the start \n",
                       static_cast<int>(target));
        return 0;
    }
    return static_cast<int32_t>(std::min<int64_t>(reached, std::numeric_limits<int32_t>::max()));
}

int32_t PlayCtrl::SeekFrame(int32_t frame) {
    if (m_state.load() != kPlaying && !IsOpen()) return 1;
    if (m_seekPending.load()) return 0;
    if (frame < 0) frame = 0;
    if (m_state.load() == kPlaying) {
        // The playback thread keeps the target inside the recording when it seeks.
        m_position.store(frame);
        m_seekPending.store(true);
        return frame;
    }
    JoinFinishedPlayback();
    m_seekPending.store(true);
    const int32_t reached = SeekDecoder(m_currentDecoder.load(), frame);
    m_position.store(reached);
    Event(kEventSeekDone, reached);
    m_seekPending.store(false);
    PresentFirstFrame();
    m_state.store(kPaused);
    return reached;
}

void PlayCtrl::SetSpeed(int32_t index) {
    if (index < 0 || index > 8 || index == m_speedIndex.load()) return;
    m_speedIndex.store(index);
    m_speedChanged.store(true);
    Signal();  // a reader waiting for room reads at the new speed at once
}

int32_t PlayCtrl::SetRepeatRange(int32_t first, int32_t last) {
    // A range must name entries of the playlist in order; anything else clears it.
    if (first >= 0 && first <= last && static_cast<std::size_t>(last) < m_playlist.size()) {
        m_repeatFirst.store(first);
        m_repeatLast.store(last);
        m_repeat.store(true);
        return 1;
    }
    m_repeat.store(false);
    return 0;
}

void PlayCtrl::StopEngine() {
    if (m_state.load() == kPlaying) Stop();
    if (!OnEngineThread()) {
        GinThread<PlayCtrl>::StopAndWait();
        StopReader();
        GinThread<int>::StopAndWait();
    }
    for (AVIDec* decoder : m_slots)
        if (decoder != nullptr) decoder->Close();
    m_openerState.store(OpenerState::kIdle);
    m_state.store(kNothingOpen);
}

// ---------------------------------------------------------------------------------------------
// Playback thread.

void PlayCtrl::StartReader() {
    m_readerDecoder.store(m_currentDecoder.load());
    m_readerState.store(ReaderState::kStarting);
    m_readerStop.store(false);
    if (!GinThread<char>::Start()) {
        PLAYBACK_TRACE("PlayCtrl::ProcessBufferMode() - reader thread not started \n");
        m_readerState.store(ReaderState::kFinished);
        return;
    }
    // The reader leaves "starting" after its first pass, or at its end: either signals.
    std::unique_lock<std::mutex> hold(m_signalLock);
    m_signal.wait(hold, [this] { return m_readerState.load() != ReaderState::kStarting; });
}

void PlayCtrl::RequestResync(int32_t frame) {
    // A seek the user asked for wins over ours.
    if (m_seekPending.load()) return;
    m_position.store(frame);
    m_seekPending.store(true);
    m_statistics.resyncs.fetch_add(1);
}

void PlayCtrl::SwitchRecording(PlaybackWork& work) {
    Event(kEventSwitching);
    AVIDec* previous = m_currentDecoder.load();
    // The reader has moved on to the other slot: nobody reads the previous decoder any more.
    previous->Close();
    Event(kEventClosed);
    const int32_t other = 1 - m_currentSlot.load();
    const int32_t index = m_slotFileIndex[static_cast<std::size_t>(other)].load();
    m_playlistIndex.store(index);
    {
        std::lock_guard<GinMutex> hold(m_decoderLock);
        AVIDec* next = m_readerDecoder.load();
        m_currentDecoder.store(next);
        m_currentSlot.store(other);
        work.totalFrames = next->GetTotalFrames();
        Event(kEventOpened, 0, next);
        Event(kEventFrameCount, static_cast<int32_t>(work.totalFrames));
        Event(kEventIndexChanged, index);
    }
    m_switchAcknowledged.store(true);
    Signal();
    work.firstAudio = false;
    m_statistics.switches.fetch_add(1);
}

void PlayCtrl::AudioHandling(PlaybackWork& work, int64_t elapsed) {
    if (!work.haveAudio) return;
    const double f = work.factor;
    const int64_t p = work.audio.timestamp;
    const bool sameRecording = static_cast<int32_t>(work.audio.decoderSlot) == m_currentSlot.load();
    if (sameRecording) {
        const int64_t lead = Scaled(p, f) - elapsed;
        const int64_t leadMs = lead / std::max<int64_t>(1, static_cast<int64_t>(f * 1e6));
        if (static_cast<double>(lead) >= kAudioLookAheadNs * f) return;  // more than 2.5 s ahead
        if (work.deferred && static_cast<double>(elapsed) * f < static_cast<double>(p) * f) return;
        if (work.speed != kNormalSpeed) {
            work.haveAudio = false;  // no sound away from normal speed
            return;
        }
        int32_t latency = 0;
        const int32_t result = Submit(work.audio, latency);
        if (result == 0) {
            m_statistics.audioSubmitted.fetch_add(1);
            const int64_t delta = static_cast<int64_t>(latency) - leadMs;
            // Picture follows the moment the sound is actually heard.
            work.t0 += delta * kNanosPerMs;
            work.lastLatencyMs = latency;
            work.audioCorrectionMs = static_cast<int32_t>(delta);
            const uint32_t n = m_statistics.driftCount.load();
            if (n < Statistics::kMaxDrift) {
                m_statistics.drift[n].store(static_cast<int32_t>(delta));
                m_statistics.driftCount.store(n + 1);
            }
            if (std::llabs(delta) > kMaxDriftMs) {
                RequestResync(static_cast<int32_t>(work.lastPopped.frameNumber));
                PLAYBACK_TRACE("Audio drift ~~~~~~~~ %d , latency %d , a_delay %d , sync a/v \n",
                               static_cast<int>(delta), static_cast<int>(latency), static_cast<int>(leadMs));
            }
            work.haveAudio = false;
            work.deferred = false;
        } else if (result == -1) {
            if (static_cast<double>(elapsed) * f > static_cast<double>(p) * f)
                work.haveAudio = false;  // late
            work.deferred = true;
        }
        return;
    }
    // A chunk of the next recording: the reader has moved on while this one still plays.
    if (work.firstAudio) return;
    int32_t latency = 0;
    if (Submit(work.audio, latency) != 0) return;
    m_statistics.audioSubmitted.fetch_add(1);
    const int64_t videoLeftMs =
        (static_cast<int64_t>(work.totalFrames) - static_cast<int64_t>(work.lastPopped.frameNumber)) *
        work.frameDuration / kNanosPerMs;
    if (latency > videoLeftMs - kFirstAudioMarginMs) {
        PLAYBACK_TRACE("MyAudio first audio ok, latency %d ,video time left %d , tf %d , vf %d \n",
                       static_cast<int>(latency), static_cast<int>(videoLeftMs),
                       static_cast<int>(work.totalFrames), static_cast<int>(work.lastPopped.frameNumber));
        work.haveAudio = false;
    } else {
        PLAYBACK_TRACE("MyAudio first audio wait, latency %d ,video time left %d , tf %d , vf %d \n",
                       static_cast<int>(latency), static_cast<int>(videoLeftMs),
                       static_cast<int>(work.totalFrames), static_cast<int>(work.lastPopped.frameNumber));
        // The output has taken the chunk already: submitting it again after the switch would
        // play its second twice. The next recording's following chunk brings the clock in line.
        work.haveAudio = false;
    }
    work.firstAudio = true;
}

void PlayCtrl::VideoHandling(PlaybackWork& work) {
    const double f = work.factor;
    if (!work.haveVideo) {
        PLAYBACK_TRACE("PlayCtrl::ProcessBufferMode - @@@@@@@@@@@@@ No Video DATA @@@@@@@@@@@@@ \n");
        GinThread<PlayCtrl>::SleepUnlessStopped(
            std::chrono::milliseconds(std::max<int64_t>(1, Scaled(work.frameDurationMs, f))));
        work.late = true;
        return;
    }
    const int64_t elapsed = NowNs() - work.t0;
    const int64_t wait = Scaled(work.video.timestamp, f) - elapsed;
    if (wait >= 0) {
        work.skip = 0;
        work.late = false;
    } else {
        // Whole frame periods behind (a recording without a frame duration counts in nanoseconds).
        const int64_t period = std::max<int64_t>(1, Scaled(work.frameDuration, f));
        const int64_t late = -(wait / period);
        if (work.late && work.video.frameNumber > 1 &&
            static_cast<double>(work.fps / 2) / f < static_cast<double>(late)) {
            RequestResync(static_cast<int32_t>(work.lastPopped.frameNumber));
            PLAYBACK_TRACE("PlayCtrl::ProcessBufferMode - drop == %d after No Video Sync \n",
                           static_cast<int>(late));
        }
        const int64_t most = 1 + static_cast<int64_t>(1.0 / f);
        work.skip = static_cast<uint32_t>(std::min(late, most));
        work.late = false;
    }
    const int64_t ms = wait / kNanosPerMs;
    if (ms > 1) GinThread<PlayCtrl>::SleepUnlessStopped(std::chrono::milliseconds(ms / 2));
    if (Present(work.video) == 0) work.haveVideo = false;
}

void PlayCtrl::TakeVideo(PlaybackWork& work, uint32_t skip) {
    if (work.haveVideo) return;
    uint32_t passedOver = 0;
    work.haveVideo = m_rings.video.Pop(skip, &work.video, &passedOver);
    if (!work.haveVideo) return;
    work.lastPopped = work.video;
    m_statistics.playbackSkipped.fetch_add(passedOver);
    Signal();
}

void PlayCtrl::TakeAudio(PlaybackWork& work) {
    if (work.haveAudio) return;
    work.haveAudio = m_rings.audio.Pop(&work.audio);
    if (work.haveAudio) Signal();
}

PlayCtrl::PassResult PlayCtrl::PlaybackPass(PlaybackWork& work) {
    AVIDec* current = m_currentDecoder.load();
    // A seek: by the user, or ours after drift or starvation.
    if (m_seekPending.load()) {
        SeekForPlayback();
        return PassResult::kRestart;
    }
    if (m_speedChanged.exchange(false)) {
        work.speed = m_speedIndex.load();
        work.factor = Factor(work.speed);
        TakeVideo(work, work.skip);
        const int64_t now = NowNs();
        const VideoRing::Entry& anchor = work.haveVideo ? work.video : work.lastPopped;
        work.t0 = now - Scaled(anchor.timestamp, work.factor);
        m_position.store(static_cast<int32_t>(anchor.frameNumber));
        Event(kEventSpeedChanged, work.speed);
        if (work.speed == kNormalSpeed) {
            // Reading and sound restart at the current frame.
            StopReader();
            m_position.store(SeekDecoder(current, m_position.load()));
            return PassResult::kRestart;
        }
    }
    TakeAudio(work);
    TakeVideo(work, work.skip);
    if (!work.haveAudio && !work.haveVideo) std::this_thread::yield();
    if (work.haveVideo && !m_switchAcknowledged.load()) {
        const bool otherSlot = static_cast<int32_t>(work.video.decoderSlot) != m_currentSlot.load();
        if (otherSlot && m_readerDecoder.load() != current) {
            // The first frame of the next recording (frame 0, never skipped over by a pop).
            SwitchRecording(work);
            return PassResult::kReenter;
        }
        if (work.video.frameNumber == 0) work.t0 = NowNs() - Scaled(work.video.timestamp, work.factor);
    }
    const int64_t elapsed = NowNs() - work.t0;
    AudioHandling(work, elapsed);
    VideoHandling(work);
    if (GinThread<PlayCtrl>::StopRequested() || m_state.load() != kPlaying) {
        if (m_state.load() == kPaused) {
            // Play resumes at the frame last taken.
            StopReader();
            SeekDecoder(current, static_cast<int32_t>(work.lastPopped.frameNumber));
        }
        return PassResult::kLeave;
    }
    return PassResult::kContinue;
}

void PlayCtrl::SeekForPlayback() {
    PLAYBACK_TRACE("PlayCtrl::ProcessBufferMode() Seek to %d \n", static_cast<int>(m_position.load()));
    StopReader();
    const int32_t reached = SeekDecoder(m_currentDecoder.load(), m_position.load());
    m_position.store(reached);
    Event(kEventSeekDone, reached);
    m_seekPending.store(false);
}

void PlayCtrl::FinishPlayback() {
    StopReader();
    m_readerState.store(ReaderState::kStarting);
    // A seek asked for as playing was stopped: done here, else the flag would stay set and
    // refuse every later seek (the end handling's own too).
    if (m_seekPending.load() && !m_tearingDown.load()) SeekForPlayback();
    int32_t playing = kPlaying;
    if (m_state.compare_exchange_strong(playing, kStopped)) {
        // The reader finished and every frame was played.
        Event(kEventPlaylistEnd);
        if (!m_tearingDown.load()) SeekFrame(0);
        PLAYBACK_TRACE("PlayCtrl::ProcessBufferMode END \n");
        return;
    }
    if (m_state.load() == kPaused) {
        Event(kEventPaused);
        PLAYBACK_TRACE("PlayCtrl::ProcessBufferMode PAUSE \n");
        return;
    }
    Event(kEventStopped);
    if (!m_tearingDown.load()) SeekFrame(0);
    PLAYBACK_TRACE("PlayCtrl::ProcessBufferMode STOP \n");
}

void PlayCtrl::Run(GinThreadTag<PlayCtrl>) {
    m_playbackThread.store(std::this_thread::get_id());
    PlaybackWork work;
    work.speed = m_speedIndex.load();
    work.factor = Factor(work.speed);
    PLAYBACK_TRACE("ProcessBufferMode() Start , file index %d .. \n",
                   static_cast<int>(m_playlistIndex.load()));
    Event(kEventThreadStarted);
    m_switchAcknowledged.store(false);

    bool restart = true;
    while (restart) {
        restart = false;
        StartReader();
        GinThread<PlayCtrl>::SleepUnlessStopped(kReaderHeadStart);
        work.haveAudio = false;
        work.audioCorrectionMs = 0;
        work.haveVideo = false;
        TakeVideo(work, 0);

        bool reenter = true;
        while (reenter) {
            reenter = false;
            AVIDec* current = m_currentDecoder.load();
            work.frameDuration = current->GetFrameDuration();
            work.frameDurationMs = work.frameDuration / kNanosPerMs;
            work.totalFrames = current->GetTotalFrames();
            work.fps = current->GetFrameRate();
            work.late = false;
            if (work.haveVideo) {
                Present(work.video);
                work.t0 = NowNs() - Scaled(work.video.timestamp, work.factor);
                work.haveVideo = false;
            }
            while (m_readerState.load() == ReaderState::kRunning) {
                const PassResult result = PlaybackPass(work);
                if (result == PassResult::kContinue) continue;
                restart = result == PassResult::kRestart;
                reenter = result == PassResult::kReenter;
                break;
            }
        }
        const bool going = !GinThread<PlayCtrl>::StopRequested() && m_state.load() == kPlaying;
        // A seek asked for while the last frames went out (the reader had already finished)
        // plays on from its target instead of ending the playlist.
        if (!restart && going && m_seekPending.load()) {
            SeekForPlayback();
            restart = true;
        }
        // A stop or pause that came while the reader was restarted ends the run as well.
        if (!going) restart = false;
    }
    FinishPlayback();
    m_playbackThread.store(std::thread::id());
}

}  // namespace qrn
