#pragma once
// The one object the user interface (and qrn) drives playback through: it owns the per-channel
// video outputs and staging regions and the card file system, holds the settings the video
// output reads on every frame, posts every notification to the main window, binds the
// process's one playback engine, and takes snapshots.
//
// Threads: every public operation runs on the controlling thread (the user interface's). The
// engine's threads read the settings (atomics) and call Post and OnSnapShoting.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/NotifySink.h"
#include "container/codec/FFCodec.h"
#include "control/RecordingRoute.h"
#include "jobs/CSourceBoxCtx.h"
#include "jobs/CatalogueJobAccess.h"
#include "jobs/JobGroup.h"
#include "jobs/JobNotifier.h"
#include "playback/engine/MediaPlayCtrl.h"
#include "playback/rings/CABuffer2.h"
#include "playback/rings/CVBuffer2.h"
#include "playback/video/CVideoCtx.h"
#include "playback/video/ControlSettings.h"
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
    // channel-0 output cannot be prepared or another control object holds the engine.
    MediaPlayCtrl* CreateEngine();
    void DestroyEngine();
    MediaPlayCtrl* Engine() const;

    // Playback operations of the bound engine; each keeps the facade's own marks in step.
    int32_t Play();
    int32_t Pause();
    int32_t Stop();
    void SetSpeed(int32_t index);
    // Slider level 0..10 (0 mutes, 10 full); stored for both channels and given to the output.
    void SetVolume(int32_t level);
    void SetChannelView(int32_t view);
    void SetRotate180(bool on);
    void SetFullScreenMode(int32_t mode);
    void Repaint();
    // Asks for a snapshot of the next frame shown (at once when paused). `autoName`: `path` is a
    // folder ending in a separator and names are made from the frame's time; else `path` is the
    // file name. 0 when refused (a request is pending, or no path).
    int32_t TakeSnapshot(bool autoName, const std::string& path);

    // The GPS values and the frame count of catalogue entry `index`, read through the catalogue,
    // for the map route. Nothing when there is no such entry, it cannot be opened, or a card job
    // runs; a recording without GPS data gives no points.
    std::optional<RecordingRoute> ReadRecordingRoute(int32_t index);

    // Stops the running card job; "car2://N" marks the card with drive number N. Whether the
    // source is a card.
    bool SetSource(const std::string& source);
    bool IsCardSource() const { return m_cardSource; }
    const std::string& CardDevice() const { return m_cardDevice; }
    // Attaches the card file system to a drive (its drive text), with the watchdog posting 8043
    // when the card goes away. kNoControl when the card's password check refuses it (its
    // result in *passwordCheck: -1, -4 wrong password, -8 card of 2 GiB or less, -13 no right);
    // else the card file system's result (0 = attached).
    int32_t OpenCard(const std::string& driveText, const std::string& password = {},
                     int32_t* passwordCheck = nullptr);
    QDiskSystem& CardFileSystem() { return m_card; }

    // Starts a card job of any kind (backup 4, delete 6, unlock 7, repair 8, KML of groups 9,
    // KML of the GPS log 10) on the records, after stopping the one that runs. `splitMode` is
    // the backup's two-channel choice: 1 left, 2 right, anything else both. The jobs other than
    // the KML export of groups need a card source. 0 when started, -1 when refused or when the
    // job could not be started (its end comes as UM_JOB_DONE, its failure as UM_JOB_ERROR).
    int32_t BackupFATByGroup(int32_t event, std::vector<JobGroup> groups, int32_t splitMode);
    // Stops the running card job (waiting for it) and closes its card reader.
    void StopJob();
    bool JobRunning() const { return m_jobRunning.load(); }
    const CSourceBoxCtx& JobContext() const { return m_job; }

    // Speed display code of a speed index (1 = normal, 2..9 shown as a speed mark).
    static int32_t SpeedDisplayCode(int32_t index);
    // Local time minus UTC in seconds, as computed when the object was made.
    int64_t TimeZoneOffset() const { return m_timeZoneOffset; }
    int32_t PlaybackMark() const { return m_playbackMark.load(); }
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

    std::atomic<int32_t> m_playbackMark{0};  // 0 stopped, 1 playing, 2 paused
    std::atomic<bool> m_stopRequested{false};
    std::array<std::atomic<int32_t>, kChannels> m_volume{};
    bool m_cardSource = false;
    std::string m_cardDevice;
    int64_t m_timeZoneOffset = 0;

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
