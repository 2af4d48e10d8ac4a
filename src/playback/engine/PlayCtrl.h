#pragma once
// The playback engine's time and thread half: plays the recordings of the playlist one after
// another at one of nine speeds, from any frame. Three threads of its own: the playback thread
// (presents frames by the clock and keeps sound and picture together), the reader thread
// (fills the frame rings ahead of time, skipping frames when it cannot keep up) and the
// next-file opener (opens the next recording in the other decoder slot so that playback passes
// from one recording to the next without a gap). What to do with a frame and with an event is
// the derived class's business (PresentVideo, PlayAudio, Notify).
//
// Threads: the public operations are called from one controlling thread (the user interface,
// or qrn). Shared flags are atomics written by one side and read by the other. A thread that
// has to wait for another (the reader for room in the rings, for the opener or for the
// recording switch; the playback thread for the reader's start) sleeps on the engine's signal,
// which every change it may be waiting for sets off (Signal). The decoder lock serialises the
// reader's decoder reads with the playback thread's decoder swap; the controlling thread calls
// a decoder only while the playback thread is not running.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/GinMutex.h"
#include "base/GinThread.h"
#include "catalogue/ListFileInfo.h"
#include "container/reader/AVIDec.h"
#include "playback/rings/AudioRing.h"
#include "playback/rings/FrameRings.h"
#include "playback/rings/VideoRing.h"

namespace qrn {

class PlayCtrl : public GinThread<PlayCtrl>, public GinThread<int>, public GinThread<char> {
public:
    enum State : int32_t { kNothingOpen = 0, kPlaying = 1, kPaused = 2, kStopped = 3 };
    enum PlaylistMode : int32_t { kSingleRecording = 1, kPlaylist = 2 };
    // Events handed to Notify; `value` and `decoder` as noted.
    enum Event : int32_t {
        kEventOpened = 1,  // decoder: the recording just opened
        kEventClosed = 2,
        kEventThreadStarted = 3,
        kEventPaused = 4,
        kEventStopped = 5,
        kEventPlaylistEnd = 6,
        kEventSeekDone = 7,    // value: frame index reached
        kEventFrameCount = 8,  // value: total frames, 0 while the next recording is looked for
        kEventSwitching = 9,
        kEventIndexChanged = 10,  // value: new playlist index
        kEventSpeedChanged = 13,  // value: new speed index
    };

    // Wall time = presentation time x factor. Index 4 is normal speed; 6 is 0.33, not 1/3.
    static constexpr std::array<double, 9> kSpeedFactors{5.0, 4.0, 3.0, 2.0, 1.0, 0.5, 0.33, 0.25, 0.2};
    static constexpr int kNormalSpeed = 4;

    // The hand-shake between the reader thread and the next-file opener.
    enum class OpenerState : int32_t {
        kIdle = -1,  // nothing asked for, or the last attempt failed
        kReady = 0,  // the next recording is open in the other slot
        kRequested = 1,
        kWorking = 2,
    };
    // The reader thread as the playback thread sees it.
    enum class ReaderState : int32_t {
        kStarting = 0,  // started, first pass not yet done
        kRunning = 1,
        kFinished = 2,  // the last recording read and the rings drained, or stopped
    };

    // Counters for headless statistics; written by the engine's threads, read at any time.
    struct Statistics {
        std::atomic<uint64_t> readerSkipped{0};    // frames the reader skipped before its reads
        std::atomic<uint64_t> playbackSkipped{0};  // skip counts the playback thread asked of pops
        std::atomic<uint64_t> audioSubmitted{0};   // chunks the audio output accepted
        std::atomic<uint64_t> resyncs{0};          // seeks asked for by drift or starvation
        std::atomic<uint64_t> switches{0};         // gapless switches to the next recording
        // Times the reader thread woke from a wait (for room in the rings, the opener or the
        // switch): what reading ahead costs in wakeups, whatever the frame rate.
        std::atomic<uint64_t> readerWakeups{0};
        // Reader runs that ended after seeing both rings drained (every frame read was taken);
        // the reader's state is already "finished" when this grows.
        std::atomic<uint64_t> readerDrained{0};
        // NowNs of the first frame handed to PresentVideo; 0 until then.
        std::atomic<int64_t> firstFrameNs{0};
        // Drift (latency - lead, ms) of each accepted chunk at normal speed, first kMaxDrift kept.
        static constexpr uint32_t kMaxDrift = 4096;
        std::array<std::atomic<int32_t>, kMaxDrift> drift{};
        std::atomic<uint32_t> driftCount{0};
    };

    // Both decoder slots start with the given readers; the engine does not own them.
    PlayCtrl(AVIDec* slotA, AVIDec* slotB);
    // Owners stop the engine (StopEngine) in their own destructor, while PresentVideo and the
    // others still exist; this one only checks.
    ~PlayCtrl() override;

    // False when the frame rings could not be allocated: the engine cannot play.
    bool IsAllocated() const { return m_rings.IsAllocated(); }

    // Closes both slots and installs other readers (state 3, slot 0 current).
    int32_t SetDecoders(AVIDec* slotA, AVIDec* slotB);
    // Replaces the playlist: mode 2, no repeat range, index 0 (the catalogue's ordering).
    void SetPlaylist(Playlist playlist);
    const Playlist& GetPlaylist() const { return m_playlist; }

    int32_t OpenFile(const std::string& path);
    int32_t PlayIndex(int32_t index);
    int32_t Next();
    int32_t Back();
    int32_t CloseRecording();
    int32_t Play();
    int32_t Pause();
    int32_t Stop();
    int32_t SeekFrame(int32_t frame);
    void SetSpeed(int32_t index);
    int32_t SetRepeatRange(int32_t first, int32_t last);
    bool IsPlaying() const { return m_state.load() == kPlaying; }
    bool IsOpen() const;
    int32_t GetSpeed() const { return m_speedIndex.load(); }
    int32_t GetState() const { return m_state.load(); }
    int32_t GetPlaylistIndex() const { return m_playlistIndex.load(); }
    const Statistics& GetStatistics() const { return m_statistics; }

    // Stops every thread of the engine and closes both slots (for destructors of derived classes).
    void StopEngine();

protected:
    // Playback thread (and the controlling thread for first frames): show one frame. The entry's
    // payload is valid only during the call. 0 when done.
    virtual int32_t PresentVideo(const VideoRing::Entry& frame) = 0;
    // Playback thread: play one chunk. 0 = accepted with `latencyMs` of sound queued ahead;
    // -1 = not accepted now; other values = keep the chunk and try again.
    virtual int32_t PlayAudio(const AudioRing::Entry& chunk, int32_t& latencyMs) = 0;
    virtual int32_t Notify(int32_t event, int32_t value, AVIDec* decoder) = 0;

private:
    void Run(GinThreadTag<PlayCtrl>) override;  // playback thread
    void Run(GinThreadTag<int>) override;       // next-file opener
    void Run(GinThreadTag<char>) override;      // reader thread

    int32_t OpenRecording(const std::string& path);
    // Reads the current decoder's next frame, presents and releases it.
    void PresentFirstFrame();

    // What the playback loop does after one pass.
    enum class PassResult { kContinue, kRestart, kReenter, kLeave };
    struct PlaybackWork;
    PassResult PlaybackPass(PlaybackWork& work);
    void AudioHandling(PlaybackWork& work, int64_t elapsed);
    void VideoHandling(PlaybackWork& work);
    void SwitchRecording(PlaybackWork& work);
    // Playback thread: takes the next video frame (passing over up to `skip`) and the next audio
    // chunk when none is pending, and tells the reader there is room again.
    void TakeVideo(PlaybackWork& work, uint32_t skip);
    void TakeAudio(PlaybackWork& work);
    // Stops the reader and seeks the current decoder to the pending target (event 7).
    void SeekForPlayback();
    void FinishPlayback();

    // Reader thread (PlayCtrlReader.cpp).
    struct ReaderWork;
    // Reads the reader decoder's recording into the rings until its video ends or a stop.
    void ReadRecording(ReaderWork& work);
    // Looks for the next recording once the current one is read; true when reading goes on.
    bool NextRecording(ReaderWork& work);
    bool ReaderStopped() const;
    // Whether the reader can do something now: read or push a frame or chunk, take a speed
    // change or a switch acknowledgement, or stop.
    bool ReaderHasWork(ReaderWork& work);
    // Waits (leaving on stop) until the playback side has taken every queued record; true when
    // it saw the rings drained before any stop.
    bool WaitRingsDrained();
    // Reader thread: sleeps on the engine's signal until `ready` holds, or until `deadlineNs`
    // (NowNs; 0 for none) has passed. Each wakeup is counted in the statistics.
    template <typename Ready>
    void ReaderWait(Ready ready, int64_t deadlineNs = 0);
    bool EnsureReaderVideoRecord(const VideoFormat& format);
    // Reader state "running", waking the playback thread that waits for the reader's start.
    void MarkReaderRunning();

    // Thread control. None of them waits for the calling thread itself.
    void StartReader();  // playback thread: restart the reader on the current decoder
    void StopReader();
    void StartOpener();  // reader thread: opener state requested, then a fresh opener run
    // Wakes whichever engine thread waits on the engine's signal; called after every change a
    // waiting thread may be waiting for (rings taken from, speed, switch, opener result, stop).
    void Signal();
    void StopPlaybackThread();
    // Controlling thread: lets a playback thread that is finishing its end handling return, so
    // that the decoder has one user again. Never called while playing.
    void JoinFinishedPlayback();
    bool OnEngineThread() const;

    // Seeks `decoder` to `frame` kept inside the recording; the frame reached (0 when the decoder
    // could not seek and starts again from its first frame).
    int32_t SeekDecoder(AVIDec* decoder, int32_t frame);
    // Playback thread: asks itself for a seek to `frame` (drift or starvation).
    void RequestResync(int32_t frame);
    int32_t SlotOf(const AVIDec* decoder) const { return decoder == m_slots[1] ? 1 : 0; }
    static double Factor(int32_t speedIndex);

    // The hand-offs, skipped once the engine is being torn down under a running thread (the
    // derived part is gone by then).
    int32_t Present(const VideoRing::Entry& frame);
    int32_t Submit(const AudioRing::Entry& chunk, int32_t& latencyMs);
    void Event(int32_t event, int32_t value = 0, AVIDec* decoder = nullptr);

    // Changed by the controlling thread only while no engine thread runs; the opener then
    // opens and closes the slot the playback thread has released (never one in use).
    std::array<AVIDec*, 2> m_slots{};
    // Atomic, each written by the thread named and read by any.
    std::array<std::atomic<int32_t>, 2> m_slotFileIndex{};  // controlling thread; opener (other slot)
    std::atomic<int32_t> m_currentSlot{0};                  // controlling thread; playback thread's switch
    std::atomic<AVIDec*> m_currentDecoder{nullptr};         // likewise; the switch under m_decoderLock
    std::atomic<AVIDec*> m_readerDecoder{nullptr};          // playback thread (reader start); reader
    std::atomic<int32_t> m_playlistMode{kSingleRecording};  // controlling thread
    std::atomic<int32_t> m_state{kNothingOpen};             // controlling thread; playback thread's end
    std::atomic<bool> m_repeat{false};                      // controlling thread
    std::atomic<int32_t> m_repeatFirst{0};                  // controlling thread
    std::atomic<int32_t> m_repeatLast{0};                   // controlling thread
    Playlist m_playlist;                                    // changed only while no engine thread runs
    std::atomic<int32_t> m_playlistIndex{0};  // controlling thread; playback thread's switch; reader's skip
    std::atomic<bool> m_speedChanged{false};  // set by the controlling thread, cleared by the playback thread
    std::atomic<int32_t> m_speedIndex{kNormalSpeed};  // controlling thread
    // Set by the controlling or the playback thread, cleared by the playback thread.
    std::atomic<bool> m_seekPending{false};
    std::atomic<int32_t> m_position{0};                          // with m_seekPending
    std::atomic<OpenerState> m_openerState{OpenerState::kIdle};  // reader asks, opener answers
    std::atomic<bool> m_switchAcknowledged{false};  // set by the playback thread, cleared by the reader
    // Reset by the playback thread, moved on by the reader.
    std::atomic<ReaderState> m_readerState{ReaderState::kStarting};
    FrameRings m_rings;  // each ring has its own lock (VideoRing.h, AudioRing.h)
    GinMutex m_decoderLock{"decoder"};
    Statistics m_statistics;  // atomics

    // The engine's signal. The lock guards nothing but the wait itself: a thread changes what
    // the waiter checks, then calls Signal, which takes the lock before notifying, so a change
    // made between the waiter's check and its sleep still wakes it.
    std::mutex m_signalLock;
    std::condition_variable m_signal;

    // Set while the reader must stop; also ends a byte-ring wrap wait at once.
    std::atomic<bool> m_readerStop{false};
    // The engine's threads, to keep an operation called from one of them from waiting for itself.
    std::atomic<std::thread::id> m_playbackThread{};
    std::atomic<std::thread::id> m_readerThread{};
    std::atomic<std::thread::id> m_openerThread{};
    std::atomic<bool> m_tearingDown{false};
    // Reader thread only: the frame and chunk the decoder reads into before the payload is
    // stored in the byte ring; made once per recording format.
    VideoFrameRecord* m_readerVideo = nullptr;
    std::unique_ptr<AudioFrameRecord> m_readerAudio;
    // Controlling thread, or the playback thread in its end handling (never both): the record
    // first frames are read into.
    VideoFrameRecord* m_firstFrame = nullptr;
};

}  // namespace qrn
