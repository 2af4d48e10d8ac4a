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
    SdlAudioDevice device;
    CAudioCtx audio{device};
    std::unique_ptr<MediaPlayCtrl> engine;
    YQCtrl* owner = nullptr;
};
std::mutex g_engineLock;  // guards g_engine (made and destroyed from controlling threads)
std::unique_ptr<EngineInstance> g_engine;

int64_t ComputeTimeZoneOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<int64_t>(local.tm_gmtoff);
}

constexpr std::size_t kSnapshotBufferBytes = 921600;
// How long StopJob waits for a job to see its stop request, and how often it releases a
// progress notification the job is waiting on meanwhile.
constexpr int kJobStopWaitMs = 10000;
constexpr int kJobStopPollMs = 20;

}  // namespace

YQCtrl::YQCtrl() : m_timeZoneOffset(ComputeTimeZoneOffset()) {
    OpenDebugLog();
    for (int channel = 0; channel < kChannels; ++channel) {
        m_videoStaging[channel] = std::make_unique<CVBuffer2>();
        m_audioStaging[channel] = std::make_unique<CABuffer2>();
        m_volume[channel].store(0);
    }
}

YQCtrl::~YQCtrl() {
    m_playbackMark.store(0);
    m_stopRequested.store(true);
    StopJob();
    DestroyEngine();
    m_card.SetCardLostCallback({});
    m_card.CloseAll();
}

void YQCtrl::SetWindows(NotifySink* notify) {
    std::lock_guard<std::mutex> lock(m_notifyLock);
    m_notify = notify;
}

void YQCtrl::SetVideoWindows(VideoSurface* channel0, VideoSurface* channel1) {
    m_surfaces = {channel0, channel1};
}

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
    if (!instance->engine->IsAllocated()) return nullptr;
    instance->owner = this;
    g_engine = std::move(instance);
    return g_engine->engine.get();
}

void YQCtrl::DestroyEngine() {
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

int32_t YQCtrl::Play() {
    MediaPlayCtrl* engine = Engine();
    if (engine == nullptr) return -1;
    m_playbackMark.store(1);
    return engine->Play();
}

int32_t YQCtrl::Pause() {
    MediaPlayCtrl* engine = Engine();
    if (engine == nullptr) return -1;
    m_playbackMark.store(2);
    return engine->Pause();
}

int32_t YQCtrl::Stop() {
    MediaPlayCtrl* engine = Engine();
    if (engine == nullptr) return -1;
    m_playbackMark.store(0);
    return engine->Stop();
}

int32_t YQCtrl::SpeedDisplayCode(int32_t index) {
    static constexpr std::array<int32_t, 9> kCodes{9, 8, 7, 6, 1, 2, 3, 4, 5};
    if (index < 0 || index >= static_cast<int32_t>(kCodes.size())) return 1;
    return kCodes[static_cast<std::size_t>(index)];
}

void YQCtrl::SetSpeed(int32_t index) {
    MediaPlayCtrl* engine = Engine();
    if (index < 0 || index > 8) return;  // the engine ignores it too; the mark must not change
    m_settings.speedDisplayCode.store(SpeedDisplayCode(index));
    if (engine != nullptr) engine->SetSpeed(index);
}

void YQCtrl::SetVolume(int32_t level) {
    const int32_t volume = CAudioCtx::VolumeFromSlider(level);
    for (auto& channel : m_volume) channel.store(volume);
    std::lock_guard<std::mutex> lock(g_engineLock);
    if (g_engine != nullptr && g_engine->owner == this) g_engine->audio.SetVolume(volume);
}

void YQCtrl::SetChannelView(int32_t view) {
    m_settings.channelView.store(view);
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

int32_t YQCtrl::TakeSnapshot(bool autoName, const std::string& path) {
    if (m_settings.snapshotRequest.load() || path.empty()) return 0;
    m_snapshotAutoName = autoName;
    m_snapshotPath = path;
    m_settings.snapshotRequest.store(true);
    Repaint();
    return 1;
}

bool YQCtrl::SetSource(const std::string& source) {
    m_playbackMark.store(0);
    StopJob();
    const std::size_t separator = source.find("://");
    m_cardSource = separator != std::string::npos && source.compare(0, separator, "car2") == 0;
    m_cardDevice = m_cardSource ? source.substr(separator + 3) : std::string();
    return m_cardSource;
}

int32_t YQCtrl::OpenCard(const std::string& driveText, const std::string& password, int32_t* passwordCheck) {
    const int32_t check = CDiskSystem().CheckPassword(driveText, password);
    if (passwordCheck != nullptr) *passwordCheck = check;
    if (check != 0) return kNoControl;
    m_card.SetCardLostCallback([this](int) { Post(UM_SOURCE_CLOSED, 0); });
    return m_card.Init(driveText);
}

int32_t YQCtrl::BackupFATByGroup(int32_t event, std::vector<JobGroup> groups, int32_t splitMode) {
    StopJob();
    const bool writesFiles = event == AVI_EVENT_RECORD_BY_GROUP || event == AVI_EVENT_KML_BY_GROUP ||
                             event == AVI_EVENT_KML_BY_GPSLOG;
    bool refused = groups.empty() || (event != AVI_EVENT_KML_BY_GROUP && !m_cardSource);
    // Files named after an empty path would land in the working folder.
    for (const JobGroup& group : groups)
        if (writesFiles && group.outputPath.empty()) refused = true;
    int driveNumber = -1;
    if (m_cardSource) {
        try {
            driveNumber = std::stoi(m_cardDevice);
        } catch (...) {
            refused = refused || event != AVI_EVENT_KML_BY_GROUP;
        }
    }
    if (!refused) {
        MediaPlayCtrl* engine = Engine();
        m_jobCatalogue =
            engine != nullptr ? std::make_unique<CatalogueJobAccess>(engine->Catalogue()) : nullptr;
        m_job.SetCatalogue(m_jobCatalogue.get());
        m_job.SetCardDrive(driveNumber);
        m_job.SetSplitMode(splitMode);
        m_job.SetGroupJob(std::move(groups), event);
        m_jobRunning.store(true);
        if (m_job.Start()) return 0;
        m_jobRunning.store(false);
    }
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
    for (int waited = 0; waited < kJobStopWaitMs && !m_job.WaitForRunEnd(kJobStopPollMs);
         waited += kJobStopPollMs)
        if (sink != nullptr) sink->Drain(UM_JOB_PROGRESS);
    m_job.CloseSource();
    m_jobRunning.store(false);
}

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

bool YQCtrl::WriteSnapshot(const FrameDescriptor& frame, const std::string& name) {
    const int32_t view = m_settings.channelView.load();
    GpsValEntry fix;
    fix.index = frame.frameIndex;
    fix.valid = 1;
    fix.latitude = frame.latitude;
    fix.longitude = frame.longitude;
    fix.speed = frame.speed;
    fix.direction = frame.direction;
    if (view != 1 && view != 2) {
        if (!frame.gpsShown) return SaveJPEG(frame.payload, frame.payloadSize, name);
        return SaveJpegWithGps(frame.payload, frame.payloadSize, fix, name) == 0;
    }
    if (m_snapshotCodec == nullptr) m_snapshotCodec = std::make_unique<FFCodec>();
    std::vector<uint8_t> jpeg;
    jpeg.reserve(kSnapshotBufferBytes);
    switch (m_snapshotCodec->ReencodeFrame(frame.payload, frame.payloadSize,
                                           view == 1 ? ChannelHalf::kLeft : ChannelHalf::kRight, jpeg)) {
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
