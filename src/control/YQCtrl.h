#pragma once
// The one object the user interface (and qrn) drives playback through: it owns the per-channel
// video outputs and staging regions and the card file system, holds the settings the video
// output reads on every frame, posts every notification to the main window, binds the
// process's one playback engine, and takes snapshots.
//
// It also holds the source session: the open source (a card, a folder, one recording or a list
// of recordings), the catalogue built from it (the engine's when an engine is bound, else its
// own) and the one timeline built from that catalogue, which the grid, the group list, the job
// records, the map route and qrn all read.
//
// Threads: every public operation runs on the controlling thread (the user interface's). The
// engine's threads read the settings (atomics) and call Post and OnSnapShoting.
//
// While a card job runs the catalogue and the card stay as the job found them: OpenSource,
// CloseSource and ReloadSource refuse (a job reads what the catalogue named when it started,
// and a delete, unlock or repair changes the card under it). Stop the job first (StopJob).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/NotifySink.h"
#include "catalogue/RecordingCatalogue.h"
#include "catalogue/Timeline.h"
#include "container/codec/FFCodec.h"
#include "control/PasswordCheck.h"
#include "control/PlaybackMark.h"
#include "control/RecordingRoute.h"
#include "control/SourceOpenResult.h"
#include "control/SourceRequest.h"
#include "jobs/CSourceBoxCtx.h"
#include "jobs/CatalogueJobAccess.h"
#include "jobs/JobGroup.h"
#include "jobs/JobNotifier.h"
#include "playback/engine/MediaPlayCtrl.h"
#include "playback/rings/CABuffer2.h"
#include "playback/rings/CVBuffer2.h"
#include "playback/video/CVideoCtx.h"
#include "playback/video/ControlSettings.h"
#include "playback/video/VideoLayout.h"
#include "playback/video/VideoOutputHost.h"
#include "playback/video/VideoSurface.h"
#include "storage/QDiskSystem.h"

namespace qrn {

class YQCtrl : public VideoOutputHost, public JobNotifier {
public:
    static constexpr int kChannels = 2;
    static constexpr int32_t kNoControl = -99;

    YQCtrl();
    // Stops everything the object started; destroys the engine when it is bound to this object.
    ~YQCtrl() override;
    YQCtrl(const YQCtrl&) = delete;
    YQCtrl& operator=(const YQCtrl&) = delete;

    // Where notifications go (null: nowhere).
    void SetWindows(NotifySink* notify);
    // The video surfaces of the two channels; set before CreateEngine. They must outlive the
    // engine.
    void SetVideoWindows(VideoSurface* channel0, VideoSurface* channel1);

    // The process's engine, bound to this object: made on first call (with the per-channel
    // outputs and the process's audio output), the existing one afterwards. Null when the
    // channel-0 output cannot be prepared or another control object holds the engine. Made
    // while a source is open, it takes over that source's catalogue only at the next open.
    MediaPlayCtrl* CreateEngine();
    // Stops a running card job first (it may read the engine's catalogue), then closes the
    // source the engine holds and destroys the engine.
    void DestroyEngine();
    MediaPlayCtrl* Engine() const;

    // Playback operations of the bound engine; each keeps the facade's own marks in step.
    int32_t Play();
    int32_t Pause();
    int32_t Stop();
    void SetSpeed(int32_t index);
    // Slider level 0..10 (0 mutes, 10 full); stored for both channels and given to the output.
    void SetVolume(int32_t level);
    void SetChannelView(ChannelView view);
    void SetRotate180(bool on);
    void SetFullScreenMode(int32_t mode);
    void Repaint();
    // Asks for a snapshot of the next frame shown (at once when paused). `autoName`: `path` is a
    // folder ending in a separator and names are made from the frame's time; else `path` is the
    // file name. 0 when refused (a request is pending, or no path).
    int32_t TakeSnapshot(bool autoName, const std::string& path);

    // Opens a source, closing the one open first: a card is checked against the password,
    // attached (the watchdog posting 8043 when it goes away) and its recordings loaded; files are
    // loaded from the folder, the recording or the list. The timeline is rebuilt from what was
    // loaded. One recording is opened at once in single-recording mode when an engine is bound.
    // On any outcome but kOpened and kJobRunning the source is closed again.
    SourceOpenResult OpenSource(const SourceRequest& request);
    // Closes the source: stops playback, empties the catalogue and the timeline, lets the card
    // go. False (nothing done) while a card job runs.
    bool CloseSource();
    // Loads the open source again (a card's recording table read again) and rebuilds the
    // timeline: after a job changed the card. The number of recordings; -1 while a job runs or
    // when no source is open.
    int32_t ReloadSource();
    // The session's catalogue and the timeline built from it.
    const RecordingCatalogue& Catalogue() const;
    const Timeline& GetTimeline() const { return m_timeline; }
    bool SourceOpen() const { return m_sourceOpen; }

    // The GPS values and the frame count of catalogue entry `index`, read through the catalogue,
    // for the map route; positions no place on earth has are not valid fixes. Nothing when there is
    // no such entry or it cannot be opened; a recording without GPS data gives no points.
    std::optional<RecordingRoute> ReadRecordingRoute(int32_t index);

    // Stops the running card job; "car2://N" marks the card with drive number N. Whether the
    // source is a card.
    bool SetSource(const std::string& source);
    bool IsCardSource() const { return m_cardSource; }
    const std::string& CardDevice() const { return m_cardDevice; }
    // Attaches the card file system to a drive (its drive text), with the watchdog posting 8043
    // when the card goes away. kNoControl when the card's password check refuses it (its
    // result in *passwordCheck); else the card file system's result (0 = attached).
    int32_t OpenCard(const std::string& driveText, const std::string& password = {},
                     PasswordCheck* passwordCheck = nullptr);
    QDiskSystem& CardFileSystem() { return m_card; }
    // Whether the drive holds a recorder card that accepts `password`, without opening it: what
    // the main window asks of every drive before it opens a card by itself.
    static PasswordCheck CheckCardPassword(const std::string& driveText, const std::string& password);
    // Whether the drive holds a card in the recorder's layout (the password check alone also
    // passes a blank drive).
    static bool IsRecorderCard(const std::string& driveText);

    // Starts a card job of any kind on the records, after stopping the one that runs. The jobs
    // other than the KML export of groups need a card source. 0 when started, -1 when refused
    // or when the job could not be started (its progress comes as UM_JOB_PROGRESS, its end as
    // UM_JOB_DONE, its failure as UM_JOB_ERROR; then call JobEnded).
    int32_t BackupFATByGroup(JobEvent event, std::vector<JobGroup> groups, SplitMode splitMode);
    // Stops the running card job (waiting for it) and closes its card reader.
    void StopJob();
    // What the front end calls when the job's end or failure reached it: the job is stopped
    // and, after a delete, unlock or repair, the source is loaded again and the timeline
    // rebuilt. The number of recordings then (0: nothing is left and the source is closed);
    // -1 when the source was not loaded again.
    int32_t JobEnded();
    bool JobRunning() const { return m_jobRunning.load(); }
    const CSourceBoxCtx& JobContext() const { return m_job; }

    // Speed display code of a speed index (1 = normal, 2..9 shown as a speed mark).
    static int32_t SpeedDisplayCode(int32_t index);
    // Local time minus UTC in seconds, as computed when the object was made.
    int64_t TimeZoneOffset() const { return m_timeZoneOffset; }
    PlaybackMark GetPlaybackMark() const { return m_playbackMark.load(); }
    int32_t ChannelVolume(int channel) const { return m_volume[channel].load(); }

    // VideoOutputHost
    ControlSettings& Settings() override { return m_settings; }
    void Post(uint32_t number, int64_t value, std::any payload = {}) override;
    // A snapshot that cannot be saved is also posted as UM_SNAPSHOT_FAILED, so that the user
    // learns of it.
    bool OnSnapShoting(const FrameDescriptor& frame, std::string& savedName) override;

    // JobNotifier
    void PostJobEvent(uint32_t number, int64_t value) override;
    void SendJobEvent(uint32_t number, int64_t value) override;
    void ShowJobMessage(int32_t textId) override;

private:
    RecordingCatalogue& SessionCatalogue();
    SourceOpenResult OpenCardSource(const SourceRequest& request);
    int32_t LoadFiles(const SourceRequest& request);
    int32_t LoadCardRecordings();
    // Closes whatever is open, a running job or not.
    void CloseSession();
    std::string SnapshotFileName(int64_t frameTime);
    bool WriteSnapshot(const FrameDescriptor& frame, const std::string& name);

    ControlSettings m_settings;
    QDiskSystem m_card;
    std::array<std::unique_ptr<CVBuffer2>, kChannels> m_videoStaging;
    std::array<std::unique_ptr<CABuffer2>, kChannels> m_audioStaging;
    std::array<std::unique_ptr<CVideoCtx>, kChannels> m_video;
    std::array<VideoSurface*, kChannels> m_surfaces{};

    std::mutex m_notifyLock;  // guards m_notify: set on the controlling thread, used by any
    NotifySink* m_notify = nullptr;

    std::atomic<PlaybackMark> m_playbackMark{PlaybackMark::kStopped};
    std::atomic<bool> m_stopRequested{false};
    std::array<std::atomic<int32_t>, kChannels> m_volume{};
    bool m_cardSource = false;
    std::string m_cardDevice;
    int64_t m_timeZoneOffset = 0;

    // The source session. The own catalogue serves while no engine is bound (qrn ls and the
    // jobs); declared after the card, whose reader it may use, so that it goes first.
    std::unique_ptr<RecordingCatalogue> m_ownCatalogue;
    bool m_sourceOpen = false;
    bool m_sessionOnEngine = false;  // the source was loaded into the engine's catalogue
    SourceRequest m_request;         // what was opened, for ReloadSource
    Timeline m_timeline;
    JobEvent m_jobEvent = JobEvent::kNone;  // the last job started

    // Snapshot: the request's naming, written by the controlling thread before the request flag
    // is set and read by the thread that takes it after seeing the flag.
    bool m_snapshotAutoName = true;
    std::string m_snapshotPath;
    // The thread that takes snapshots (the one rendering) only.
    int64_t m_lastSnapshotTime = -1;
    int32_t m_snapshotCounter = 0;
    std::unique_ptr<FFCodec> m_snapshotCodec;

    // The card job worker and its view of the engine's catalogue (made when a job starts).
    std::unique_ptr<CatalogueJobAccess> m_jobCatalogue;
    std::atomic<bool> m_jobRunning{false};  // set by the controlling thread, cleared by the job's end
    CSourceBoxCtx m_job{this};
};

}  // namespace qrn
