/*
 * Implements the control facade: it binds the one process-wide engine (kept in a locked global
 * together with its owner), forwards playback commands while keeping its own playback mark, and
 * loads sources into either the engine's catalogue or its own. OpenSource closes the previous
 * session, records whether the new one lives on the engine, loads, builds the timeline and closes
 * again on failure. A card job starts in BackupFATByGroup. PostJobEvent clears the running flag
 * when the job ends, and the front end then calls JobEnded, which reloads the source after jobs
 * that change the card. Snapshots are named and written on the rendering thread.
 */
#include "control/YQCtrl.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "base/TextIds.h"
#include "catalogue/YQFileInfo.h"
#include "container/codec/JpegWriters.h"
#include "container/sidedata/GpsValEntry.h"
#include "control/ControlTrace.h"
#include "maintenance/CDiskSystem.h"
#include "platform/SdlAudioDevice.h"
#include "playback/audio/CAudioCtx.h"

namespace qrn {
namespace {

// The process's one engine, the control object it is bound to, and the audio output it plays
// through (made with the engine, gone with it).
struct EngineInstance {
    // Declared in this order so that the audio output is built on an already built device, and the
    // engine (declared last) is destroyed before the audio output it plays through.
    SdlAudioDevice device;
    CAudioCtx audio{device};
    std::unique_ptr<MediaPlayCtrl> engine;
    YQCtrl* owner = nullptr;
};
// Create, destroy and Engine() all test owner under this lock, so two control objects cannot both
// bind the engine.
std::mutex g_engineLock;  // guards g_engine (made and destroyed from controlling threads)
std::unique_ptr<EngineInstance> g_engine;

// tm_gmtoff is the local offset east of UTC in seconds: a zone two hours ahead gives 7200, one
// five hours behind gives -18000.
int64_t ComputeTimeZoneOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<int64_t>(local.tm_gmtoff);
}

// Reserved for a re-encoded half-frame JPEG; WriteSnapshot treats a result larger than this as a
// failure.
constexpr std::size_t kSnapshotBufferBytes = 921600;
// How long StopJob waits for a job to see its stop request, and how often it releases a
// progress notification the job is waiting on meanwhile.
constexpr int kJobStopWaitMs = 10000;
// With these values StopJob polls at most 500 times before it gives up waiting and closes the
// job's source anyway.
constexpr int kJobStopPollMs = 20;

}  // namespace

// Volumes start at 0 until SetVolume is called. CreateEngine refuses to run unless the channel-0
// staging regions made here have a base.
YQCtrl::YQCtrl()
    : m_timeZoneOffset(ComputeTimeZoneOffset()), m_ownCatalogue(std::make_unique<RecordingCatalogue>()) {
    OpenDebugLog();
    for (int channel = 0; channel < kChannels; ++channel) {
        m_videoStaging[channel] = std::make_unique<CVBuffer2>();
        m_audioStaging[channel] = std::make_unique<CABuffer2>();
        m_volume[channel].store(0);
    }
}

// Marks playback stopped and sets the stop flag before any teardown. The job is stopped before the
// session closes, because it may be reading the catalogue. The card-lost callback is cleared
// before the card is closed, so closing posts nothing.
YQCtrl::~YQCtrl() {
    m_playbackMark.store(PlaybackMark::kStopped);
    m_stopRequested.store(true);
    StopJob();
    CloseSession();
    DestroyEngine();
    m_card.SetCardLostCallback({});
    m_card.CloseAll();
}

// Locked because Post and StopJob read the sink from other threads.
void YQCtrl::SetWindows(NotifySink* notify) {
    std::lock_guard<std::mutex> lock(m_notifyLock);
    m_notify = notify;
}

void YQCtrl::SetVideoWindows(VideoSurface* channel0, VideoSurface* channel1) {
    m_surfaces = {channel0, channel1};
}

// The whole creation runs under g_engineLock. The existing engine is returned only to its owner,
// and any other object gets null. Video outputs are prepared channel by channel and the loop stops
// at the first missing surface or failed Prepare, so channel 1 exists only if channel 0 does. The
// engine itself is given channel 0 only.
MediaPlayCtrl* YQCtrl::CreateEngine() {
    std::lock_guard<std::mutex> lock(g_engineLock);
    if (g_engine != nullptr) return g_engine->owner == this ? g_engine->engine.get() : nullptr;
    for (int channel = 0; channel < kChannels; ++channel) {
        if (m_surfaces[channel] == nullptr) break;
        auto video = std::make_unique<CVideoCtx>(*this, *m_surfaces[channel]);
        if (!video->Prepare()) break;
        m_video[channel] = std::move(video);
    }
    if (m_video[0] == nullptr || m_videoStaging[0]->Base() == nullptr || m_audioStaging[0]->Base() == nullptr)
        return nullptr;
    auto instance = std::make_unique<EngineInstance>();
    // Without a sound device the output stays usable and playback goes on silently.
    instance->audio.Create();
    instance->audio.SetVolume(m_volume[0].load());
    instance->engine = std::make_unique<MediaPlayCtrl>(*this, instance->audio, *m_video[0],
                                                       *m_videoStaging[0], *m_audioStaging[0]);
    // On failure the instance is dropped here and g_engine stays empty, so a later call can try
    // again.
    if (!instance->engine->IsAllocated()) return nullptr;
    instance->owner = this;
    g_engine = std::move(instance);
    return g_engine->engine.get();
}

// The lock is released between Engine() and the move below, so ownership is checked again under
// it. The engine is torn down after the lock is released, and before the audio output it uses.
void YQCtrl::DestroyEngine() {
    if (Engine() == nullptr) return;
    // A job may be reading the engine's catalogue; the source loaded into it goes with it.
    StopJob();
    if (m_sessionOnEngine) CloseSession();
    std::unique_ptr<EngineInstance> instance;
    {
        std::lock_guard<std::mutex> lock(g_engineLock);
        if (g_engine == nullptr || g_engine->owner != this) return;
        instance = std::move(g_engine);
    }
    instance->engine.reset();
    instance->audio.Destroy();
}

MediaPlayCtrl* YQCtrl::Engine() const {
    std::lock_guard<std::mutex> lock(g_engineLock);
    return g_engine != nullptr && g_engine->owner == this ? g_engine->engine.get() : nullptr;
}

// Returns -1 without an engine. Otherwise the mark is set before the engine is called, whatever
// the engine returns; the same holds for Pause and Stop.
int32_t YQCtrl::Play() {
    MediaPlayCtrl* engine = Engine();
    if (engine == nullptr) return -1;
    m_playbackMark.store(PlaybackMark::kPlaying);
    return engine->Play();
}

int32_t YQCtrl::Pause() {
    MediaPlayCtrl* engine = Engine();
    if (engine == nullptr) return -1;
    m_playbackMark.store(PlaybackMark::kPaused);
    return engine->Pause();
}

int32_t YQCtrl::Stop() {
    MediaPlayCtrl* engine = Engine();
    if (engine == nullptr) return -1;
    m_playbackMark.store(PlaybackMark::kStopped);
    return engine->Stop();
}

// Index 4 gives 1, the normal speed; indices 0..3 give 9..6 and 5..8 give 2..5. For example, index
// 0 gives 9 and index 8 gives 5. Out-of-range indices also give 1.
int32_t YQCtrl::SpeedDisplayCode(int32_t index) {
    static constexpr std::array<int32_t, 9> kCodes{9, 8, 7, 6, 1, 2, 3, 4, 5};
    if (index < 0 || index >= static_cast<int32_t>(kCodes.size())) return 1;
    return kCodes[static_cast<std::size_t>(index)];
}

// The display code is stored even with no engine bound, so the settings the video output reads
// stay in step with the user's choice.
void YQCtrl::SetSpeed(int32_t index) {
    MediaPlayCtrl* engine = Engine();
    if (index < 0 || index > 8) return;  // the engine ignores it too; the mark must not change
    m_settings.speedDisplayCode.store(SpeedDisplayCode(index));
    if (engine != nullptr) engine->SetSpeed(index);
}

// Stored for both channels so that an engine created later starts at m_volume[0]. The output is
// set under g_engineLock so the engine cannot be destroyed between the owner test and the call.
void YQCtrl::SetVolume(int32_t level) {
    const int32_t volume = CAudioCtx::VolumeFromSlider(level);
    for (auto& channel : m_volume) channel.store(volume);
    std::lock_guard<std::mutex> lock(g_engineLock);
    if (g_engine != nullptr && g_engine->owner == this) g_engine->audio.SetVolume(volume);
}

// Repaints so that a paused picture shows the new view at once.
void YQCtrl::SetChannelView(ChannelView view) {
    m_settings.channelView.store(static_cast<int32_t>(view));
    Repaint();
}

void YQCtrl::SetRotate180(bool on) {
    m_settings.rotate180.store(on);
}

void YQCtrl::SetFullScreenMode(int32_t mode) {
    m_settings.fullScreenMode.store(mode);
}

void YQCtrl::Repaint() {
    for (auto& video : m_video)
        if (video != nullptr) video->Repaint();
}

// The naming is written before the request flag, which hands it to the rendering thread. While a
// request is pending, a second one is refused rather than overwriting that naming. The repaint
// lets a paused frame be taken at once.
int32_t YQCtrl::TakeSnapshot(bool autoName, const std::string& path) {
    if (m_settings.snapshotRequest.load() || path.empty()) return 0;
    m_snapshotAutoName = autoName;
    m_snapshotPath = path;
    m_settings.snapshotRequest.store(true);
    Repaint();
    return 1;
}

bool YQCtrl::SetSource(const std::string& source) {
    m_playbackMark.store(PlaybackMark::kStopped);
    StopJob();
    const std::size_t separator = source.find("://");
    m_cardSource = separator != std::string::npos && source.compare(0, separator, "car2") == 0;
    m_cardDevice = m_cardSource ? source.substr(separator + 3) : std::string();
    return m_cardSource;
}

// A throwaway disk system does the check, and its raw result is cast straight to the enum.
PasswordCheck YQCtrl::CheckCardPassword(const std::string& driveText, const std::string& password) {
    return static_cast<PasswordCheck>(CDiskSystem().CheckPassword(driveText, password));
}

// Only an Init result of 0 counts as recognised. The temporary card is closed either way before
// returning.
bool YQCtrl::IsRecorderCard(const std::string& driveText) {
    QDiskSystem card;
    const bool recognised = card.Init(driveText) == 0;
    card.CloseAll();
    return recognised;
}

// The password is checked before anything is attached, and the check's result is reported even
// when it refuses. The loss callback is installed before Init and posts UM_SOURCE_CLOSED with
// value 0.
int32_t YQCtrl::OpenCard(const std::string& driveText, const std::string& password,
                         PasswordCheck* passwordCheck) {
    const PasswordCheck check = CheckCardPassword(driveText, password);
    if (passwordCheck != nullptr) *passwordCheck = check;
    if (check != PasswordCheck::kAccepted) return kNoControl;
    m_card.SetCardLostCallback([this](int) { Post(UM_SOURCE_CLOSED, 0); });
    return m_card.Init(driveText);
}

// Falls back to the object's own catalogue when the session was loaded without an engine, or when
// the engine is no longer bound.
RecordingCatalogue& YQCtrl::SessionCatalogue() {
    if (m_sessionOnEngine) {
        if (MediaPlayCtrl* engine = Engine(); engine != nullptr) return engine->Catalogue();
    }
    return *m_ownCatalogue;
}

const RecordingCatalogue& YQCtrl::Catalogue() const {
    if (m_sessionOnEngine) {
        if (const MediaPlayCtrl* engine = Engine(); engine != nullptr) return engine->Catalogue();
    }
    return *m_ownCatalogue;
}

// Whether the session lives on the engine is fixed here, at open time, so an engine created later
// serves only from the next open. m_sourceOpen is set before loading so that CloseSession on
// failure also stops the engine. A timeline that cannot be built turns kOpened into kNoData.
SourceOpenResult YQCtrl::OpenSource(const SourceRequest& request) {
    SourceOpenResult result;
    if (JobRunning()) {
        result.outcome = SourceOpenOutcome::kJobRunning;
        return result;
    }
    StopJob();  // forgets a job that has ended
    CloseSession();
    m_sessionOnEngine = Engine() != nullptr;
    m_request = request;
    m_sourceOpen = true;
    if (request.form == SourceForm::kCard) {
        result = OpenCardSource(request);
    } else {
        result.recordings = LoadFiles(request);
        result.outcome = result.recordings > 0 ? SourceOpenOutcome::kOpened : SourceOpenOutcome::kNoData;
    }
    if (result.Opened() && !m_timeline.Build(SessionCatalogue())) result.outcome = SourceOpenOutcome::kNoData;
    if (!result.Opened()) CloseSession();
    return result;
}

SourceOpenResult YQCtrl::OpenCardSource(const SourceRequest& request) {
    SourceOpenResult result;
    const std::string driveText = request.paths.empty() ? std::string() : request.paths.front();
    result.attachResult = OpenCard(driveText, request.password, &result.passwordCheck);
    if (result.attachResult == kNoControl) {
        result.attachResult = 0;
        result.outcome = SourceOpenOutcome::kPasswordRefused;
        return result;
    }
    if (result.attachResult == 0) {
        SetSource("car2://" + std::to_string(m_card.PhysicalDrive()));
        result.recordings = LoadCardRecordings();
    }
    result.outcome = CardOpenOutcome(result.attachResult, result.recordings);
    return result;
}

// An empty list path makes the catalogue read the attached card's recording table, either in the
// engine or in the own catalogue.
int32_t YQCtrl::LoadCardRecordings() {
    if (m_sessionOnEngine) {
        MediaPlayCtrl* engine = Engine();
        engine->SetSourceKind(RecordingCatalogue::kSourceCard, &m_card);
        return engine->LoadFileList(std::string());
    }
    RecordingCatalogue& catalogue = SessionCatalogue();
    catalogue.SetSourceKind(RecordingCatalogue::kSourceCard, &m_card);
    return catalogue.LoadFileList(std::string());
}

// A folder and a single recording use only the first path, while a list passes every path. No
// paths gives 0 recordings.
int32_t YQCtrl::LoadFiles(const SourceRequest& request) {
    if (request.paths.empty()) return 0;
    MediaPlayCtrl* engine = m_sessionOnEngine ? Engine() : nullptr;
    if (engine != nullptr) {
        engine->SetSourceKind(RecordingCatalogue::kSourceFiles);
        switch (request.form) {
            case SourceForm::kFolder:
                return engine->LoadFileList(request.paths.front());
            case SourceForm::kOneRecording:
                // Opened at once; a recording the engine cannot open counts as none.
                return engine->LoadFile(request.paths.front()) == 1 && engine->IsOpen() ? 1 : 0;
            default:
                return engine->LoadFileList(request.paths);
        }
    }
    RecordingCatalogue& catalogue = SessionCatalogue();
    catalogue.SetSourceKind(RecordingCatalogue::kSourceFiles);
    switch (request.form) {
        case SourceForm::kFolder:
            return catalogue.LoadFileList(request.paths.front());
        case SourceForm::kOneRecording:
            return catalogue.LoadFile(request.paths.front());
        default:
            return catalogue.LoadFileList(request.paths);
    }
}

// Refused while a job runs. StopJob here releases the reader of a job that has already ended.
bool YQCtrl::CloseSource() {
    if (JobRunning()) return false;
    StopJob();
    CloseSession();
    return true;
}

// The timeline is cleared first. The engine is stopped and reset to files only if a source was
// actually open and it held that source.
void YQCtrl::CloseSession() {
    m_timeline.Clear();
    if (m_sourceOpen) {
        m_playbackMark.store(PlaybackMark::kStopped);
        MediaPlayCtrl* engine = m_sessionOnEngine ? Engine() : nullptr;
        if (engine != nullptr) {
            engine->Stop();
            engine->SetSourceKind(RecordingCatalogue::kSourceFiles);
        }
    }
    // The catalogue's card readers go before the card they read through.
    m_ownCatalogue->SetSourceKind(RecordingCatalogue::kSourceFiles);
    // Cleared before CloseAll, so no loss is posted for a card that is no longer the source.
    m_card.SetCardLostCallback({});
    m_card.CloseAll();
    m_cardSource = false;
    m_cardDevice.clear();
    m_sourceOpen = false;
    m_sessionOnEngine = false;
}

// A card's table is re-read through the still-attached drive; if that read fails the count is 0. A
// count of 0 or a failed timeline build closes the session and returns 0, which is distinct from
// the -1 for refusal.
int32_t YQCtrl::ReloadSource() {
    if (JobRunning() || !m_sourceOpen) return -1;
    int32_t count = 0;
    if (m_request.form == SourceForm::kCard) {
        // The table is read again through the attached card, whose drive stays the same.
        count = m_card.LoadFileEntry() == 0 ? LoadCardRecordings() : 0;
    } else {
        count = LoadFiles(m_request);
    }
    if (count <= 0 || !m_timeline.Build(SessionCatalogue())) {
        CloseSession();
        return 0;
    }
    return count;
}

// Refused when there are no groups, no event, a non-KML job without a card source, or a
// file-writing job with an empty output path. For a card source the drive comes from m_cardDevice:
// "2" gives 2. A non-numeric device makes stoi throw, and then only the KML export of groups may
// go on, with drive -1.
int32_t YQCtrl::BackupFATByGroup(JobEvent event, std::vector<JobGroup> groups, SplitMode splitMode) {
    StopJob();
    const bool writesFiles = event == JobEvent::kBackupByGroup || event == JobEvent::kKmlByGroup ||
                             event == JobEvent::kKmlByGpsLog;
    bool refused =
        groups.empty() || event == JobEvent::kNone || (event != JobEvent::kKmlByGroup && !m_cardSource);
    // Files named after an empty path would land in the working folder.
    for (const JobGroup& group : groups)
        if (writesFiles && group.outputPath.empty()) refused = true;
    int driveNumber = -1;
    if (m_cardSource) {
        try {
            driveNumber = std::stoi(m_cardDevice);
        } catch (...) {
            refused = refused || event != JobEvent::kKmlByGroup;
        }
    }
    if (!refused) {
        // Without an open source the job gets no catalogue view.
        m_jobCatalogue = m_sourceOpen ? std::make_unique<CatalogueJobAccess>(SessionCatalogue()) : nullptr;
        m_job.SetCatalogue(m_jobCatalogue.get());
        m_job.SetCardDrive(driveNumber);
        m_job.SetSplitMode(static_cast<int>(splitMode));
        m_job.SetGroupJob(std::move(groups), static_cast<int32_t>(event));
        m_jobEvent = event;
        // Set before Start, so that a job which ends at once and clears the flag in PostJobEvent
        // is not marked running afterwards.
        m_jobRunning.store(true);
        if (m_job.Start()) return 0;
        m_jobRunning.store(false);
    }
    // Every refusal and every failed start also closes the job's source.
    CTRL_TRACE("DOVU: BackupFATByGroup() Failed...\n");
    m_job.CloseSource();
    return -1;
}

void YQCtrl::StopJob() {
    // The repair sends its progress and waits for the window; the window is here, waiting for
    // the job. Throwing those notifications away releases the job so that it sees the request.
    m_job.RequestStop();
    NotifySink* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_notifyLock);
        sink = m_notify;
    }
    // WaitForRunEnd returns true once the run has ended. Until then, every 20 ms the pending
    // progress notifications are drained, for at most 10000 ms in all. After that the source is
    // closed and the flag cleared even if the job has not ended.
    for (int waited = 0; waited < kJobStopWaitMs && !m_job.WaitForRunEnd(kJobStopPollMs);
         waited += kJobStopPollMs)
        if (sink != nullptr) sink->Drain(UM_JOB_PROGRESS);
    m_job.CloseSource();
    m_jobRunning.store(false);
}

// The event is reset to kNone, so a second call returns -1. Only delete, unlock and repair jobs
// reload the source; other jobs, or no open source, return -1.
int32_t YQCtrl::JobEnded() {
    StopJob();
    const JobEvent event = std::exchange(m_jobEvent, JobEvent::kNone);
    const bool changedTheCard = event == JobEvent::kDeleteByGroup || event == JobEvent::kUnlockByGroup ||
                                event == JobEvent::kRepairByGroup;
    if (!changedTheCard || !m_sourceOpen) return -1;
    return ReloadSource();
}

// Clearing the flag here lets OpenSource and the other refusing operations proceed as soon as the
// job reports its end, before JobEnded is called.
void YQCtrl::PostJobEvent(uint32_t number, int64_t value) {
    if (number == UM_JOB_DONE || number == UM_JOB_ERROR) m_jobRunning.store(false);
    Post(number, value);
}

void YQCtrl::SendJobEvent(uint32_t number, int64_t value) {
    // Not under the lock: the window may post while it handles this one.
    NotifySink* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_notifyLock);
        sink = m_notify;
    }
    if (sink == nullptr) return;
    Notification notification;
    notification.number = number;
    notification.source = reinterpret_cast<uintptr_t>(this);
    notification.value = value;
    sink->Send(std::move(notification));
}

void YQCtrl::ShowJobMessage(int32_t textId) {
    Post(UM_JOB_MESSAGE, textId);
}

// The lock is held while posting, so SetWindows cannot swap the sink in the middle. The source
// field carries this object's address to identify the sender.
void YQCtrl::Post(uint32_t number, int64_t value, std::any payload) {
    std::lock_guard<std::mutex> lock(m_notifyLock);
    if (m_notify == nullptr) return;
    Notification notification;
    notification.number = number;
    notification.source = reinterpret_cast<uintptr_t>(this);
    notification.value = value;
    notification.payload = std::move(payload);
    m_notify->Post(std::move(notification));
}

// With a given name, "shot" becomes "shot.jpg" and "shot.jpg" is kept as it is. With auto names,
// the path is prefixed to the frame's formatted time. Repeated snapshots of the same frame time
// get "-1", "-2" and so on before the extension. Once a stop is requested the counter is not used.
std::string YQCtrl::SnapshotFileName(int64_t frameTime) {
    if (!m_snapshotAutoName) {
        // A name that already says .jpg (after its first character) is taken as it is.
        if (m_snapshotPath.find(".jpg", 1) != std::string::npos) return m_snapshotPath;
        return m_snapshotPath + ".jpg";
    }
    const std::string timeText = FormatRecorderTime(frameTime, "%Y%m%d-%H-%M-%S");
    if (frameTime == m_lastSnapshotTime && !m_stopRequested.load()) {
        ++m_snapshotCounter;
        char counter[16];
        std::snprintf(counter, sizeof counter, "-%d", m_snapshotCounter);
        return m_snapshotPath + timeText + counter + ".jpg";
    }
    m_lastSnapshotTime = frameTime;
    m_snapshotCounter = 0;
    return m_snapshotPath + timeText + ".jpg";
}

// The fix is always marked valid and copies the frame's position, speed and direction. Views other
// than the two halves save the frame's own payload. SaveJpegWithGps reports success as 0.
bool YQCtrl::WriteSnapshot(const FrameDescriptor& frame, const std::string& name) {
    const auto view = static_cast<ChannelView>(m_settings.channelView.load());
    GpsValEntry fix;
    fix.index = frame.frameIndex;
    fix.valid = 1;
    fix.latitude = frame.latitude;
    fix.longitude = frame.longitude;
    fix.speed = frame.speed;
    fix.direction = frame.direction;
    if (view != kViewLeftHalf && view != kViewRightHalf) {
        if (!frame.gpsShown) return SaveJPEG(frame.payload, frame.payloadSize, name);
        return SaveJpegWithGps(frame.payload, frame.payloadSize, fix, name) == 0;
    }
    // The half views re-encode only the chosen half through a codec that is made on first use and
    // then kept, on the rendering thread.
    if (m_snapshotCodec == nullptr) m_snapshotCodec = std::make_unique<FFCodec>();
    std::vector<uint8_t> jpeg;
    jpeg.reserve(kSnapshotBufferBytes);
    switch (m_snapshotCodec->ReencodeFrame(frame.payload, frame.payloadSize,
                                           view == kViewLeftHalf ? ChannelHalf::kLeft : ChannelHalf::kRight,
                                           jpeg)) {
        case ReencodeResult::kOk:
            break;
        case ReencodeResult::kInitDecoderFailed:
            CTRL_TRACE("YQCtrl::OnSnapShoting Init FFDecoder Failed \n");
            return false;
        case ReencodeResult::kOpenDecoderFailed:
            CTRL_TRACE("YQCtrl::OnSnapShoting Open FFDecoder Failed \n");
            return false;
        case ReencodeResult::kDecodeFailed:
        case ReencodeResult::kCropFailed:
            CTRL_TRACE("YQCtrl::OnSnapShoting - ffcodec.DecodeVideo failed \n");
            return false;
        case ReencodeResult::kInitEncoderFailed:
            CTRL_TRACE("YQCtrl::OnSnapShoting Init FFEncoder Failed \n");
            return false;
        case ReencodeResult::kOpenEncoderFailed:
            CTRL_TRACE("YQCtrl::OnSnapShoting Open FFEncoder Failed \n");
            return false;
        case ReencodeResult::kEncodeFailed:
            CTRL_TRACE("YQCtrl::OnSnapShoting - ffcodec.EncodeVideo failed \n");
            return false;
    }
    if (jpeg.size() > kSnapshotBufferBytes) {
        CTRL_TRACE("YQCtrl::OnSnapShoting - ffcodec.EncodeVideo failed \n");
        return false;
    }
    if (!frame.gpsShown) return SaveJPEG2(jpeg.data(), jpeg.size(), name);
    return SaveJpegWithGps(jpeg.data(), jpeg.size(), fix, name) == 0;
}

// Without a payload the name stays as the caller passed it. Any failure is traced and also posted
// with the name as payload.
bool YQCtrl::OnSnapShoting(const FrameDescriptor& frame, std::string& savedName) {
    if (frame.payload != nullptr && frame.payloadSize != 0) {
        savedName = SnapshotFileName(frame.time);
        if (WriteSnapshot(frame, savedName)) return true;
    }
    CTRL_TRACE("YQCtrl::OnSnapShoting - cannot save \"%s\" \n", savedName.c_str());
    Post(UM_SNAPSHOT_FAILED, kTextSnapshotNotSaved, savedName);
    return false;
}

}  // namespace qrn
