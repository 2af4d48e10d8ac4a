/*
 * Adapts the PlayCtrl engine to the application. It supplies the engine's two decoder slots (file
 * readers, or readers bound to a card) and turns the catalogue into the playlist. It also receives
 * the engine's popped frames and events. Each video frame and audio chunk is copied into a staging
 * area first: frames get their GPS state and go to CVideoCtx, and chunks go to CAudioCtx. Engine
 * events become host messages and audio flushes. CVideoCtx gets m_videoRegion through
 * SetStagingLock, and PresentVideo stages only while holding it.
 */
#include "playback/engine/MediaPlayCtrl.h"

#include <utility>

#include "base/Notification.h"
#include "catalogue/YQFileInfo.h"
#include "container/reader/YQAviHeader.h"
#include "container/sidedata/GSensorSample.h"
#include "container/sidedata/GpsRecord.h"
#include "storage/QDiskSystem.h"

namespace qrn {
namespace {

// The recording's start time from its header block, in the seconds every recording time of the
// catalogue and the timeline uses; 0 without a usable header.
int64_t RecordingStartSeconds(YQAVICodecInstance* sideData) {
    if (sideData == nullptr) return 0;
    const std::vector<uint8_t> header = sideData->ReadHeader();
    // The start time needs 6 bytes at kStartTimeOffset, so a shorter header gives 0.
    if (header.size() < YQAviHeader::kStartTimeOffset + 6) return 0;
    return RecorderTimeToSeconds(header.data() + YQAviHeader::kStartTimeOffset);
}

}  // namespace

MediaPlayCtrl::MediaPlayCtrl(VideoOutputHost& host, CAudioCtx& audio, CVideoCtx& video,
                             CVBuffer2& videoStaging, CABuffer2& audioStaging)
    : PlayCtrl(nullptr, nullptr),
      m_host(host),
      m_audio(audio),
      m_video(video),
      m_videoRegion(videoStaging),
      m_audioRegion(audioStaging) {
    SetDecoders(&m_fileReaders[0], &m_fileReaders[1]);
    m_video.SetStagingLock(&m_videoRegion);
}

MediaPlayCtrl::~MediaPlayCtrl() {
    // The engine is stopped before the lock is withdrawn from CVideoCtx.
    StopEngine();
    m_video.SetStagingLock(nullptr);
}

int32_t MediaPlayCtrl::SetSourceKind(int32_t kind, QDiskSystem* card) {
    // Closing both slots first: the readers of the old kind may go away below.
    const int32_t closed = SetDecoders(&m_fileReaders[0], &m_fileReaders[1]);
    m_catalogue.SetSourceKind(kind, card);
    SetPlaylist({});
    if (kind != RecordingCatalogue::kSourceCard || card == nullptr) return closed;
    // Assigning new readers destroys the ones bound to the previous card. This happens only after
    // the engine's slots point at the file readers.
    for (auto& reader : m_cardReaders) reader = std::make_unique<YQCardAVICodec>(card);
    return SetDecoders(m_cardReaders[0].get(), m_cardReaders[1].get());
}

int32_t MediaPlayCtrl::LoadFileList(const std::string& folder) {
    const int32_t count = m_catalogue.LoadFileList(folder);
    ReplacePlaylistFromCatalogue();
    return count;
}

int32_t MediaPlayCtrl::LoadFileList(const std::vector<std::string>& paths) {
    // A card source takes no path lists and keeps its catalogue and playlist.
    if (m_catalogue.GetSourceKind() == RecordingCatalogue::kSourceCard)
        return m_catalogue.LoadFileList(paths);
    const int32_t count = m_catalogue.LoadFileList(paths);
    ReplacePlaylistFromCatalogue();
    return count;
}

int32_t MediaPlayCtrl::LoadFile(const std::string& path) {
    const int32_t count = m_catalogue.LoadFile(path);
    // The file is opened only when the catalogue accepted it.
    if (count > 0) OpenFile(path);
    return count;
}

void MediaPlayCtrl::ReplacePlaylistFromCatalogue() {
    // The playlist may change only while no engine thread reads it.
    if (IsPlaying()) Stop();
    SetPlaylist(m_catalogue.BuildPlaylist());
}

int32_t MediaPlayCtrl::PresentVideo(const VideoRing::Entry& frame) {
    const uint8_t* copy = nullptr;
    {
        // A large frame may land on the kept one, which a repaint may be decoding right now.
        m_videoRegion.Enter();
        copy = m_videoStaging.Stage(frame.payload, frame.dataSize);
        m_videoRegion.Leave();
    }
    if (copy == nullptr) return 0;  // nothing staged (no region, or a frame larger than it): not shown
    // The descriptor points at the staged copy rather than the ring's payload.
    FrameDescriptor descriptor =
        FrameDescriptor::Video(copy, frame.dataSize, m_host.Settings().speedDisplayCode.load(),
                               m_recordingStart, frame.timestamp, frame.frameNumber);
    m_gps.Match(frame.frameNumber, descriptor);
    m_video.Render(descriptor);
    // Kept for kEventSeekDone, which skips its work when a seek lands on the frame already
    // presented.
    m_lastPresented = frame.frameNumber;
    m_presented.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int32_t MediaPlayCtrl::PlayAudio(const AudioRing::Entry& chunk, int32_t& latencyMs) {
    latencyMs = 0;
    const uint8_t* copy = m_audioStaging.Stage(chunk.payload, chunk.dataSize);
    // An unstaged chunk goes to the output empty: it plays a second of nothing and keeps time.
    const FrameDescriptor descriptor =
        FrameDescriptor::Audio(copy, copy != nullptr ? chunk.dataSize : 0,
                               m_host.Settings().speedDisplayCode.load(), chunk.timestamp);
    // With no staged copy the size is 0, so Submit takes the empty-chunk path: it advances one
    // block and returns 0.
    return m_audio.Submit(descriptor, latencyMs);
}

void MediaPlayCtrl::OnRecordingOpened(AVIDec* decoder) {
    // The flag is set from each opened recording's frame rate, and is false when there is no
    // decoder.
    m_host.Settings().fps25.store(decoder != nullptr && decoder->GetFrameRate() == 25);
    m_video.ClearKeptFrame();
    // The staging areas are attached to their regions only once, at the first opened recording.
    if (!m_stagingTaken) {
        m_videoStaging.Attach(m_videoRegion);
        m_audioStaging.Attach(m_audioRegion);
        m_stagingTaken = true;
    }
    // Per-recording state is reset before the null check, so a failed open keeps no GPS track or
    // start time from the previous recording.
    m_lastPresented = 0;
    m_recordingStart = 0;
    m_gps.Clear();
    if (decoder == nullptr) return;
    // A zero format tag leaves the audio ring as it is. Channels go into the high 16 bits, as
    // SetFormat expects.
    if (const WaveFormat* wave = decoder->GetWaveFormat(); wave != nullptr && wave->formatTag != 0)
        m_audio.SetFormat(
            static_cast<uint32_t>(wave->formatTag) | (static_cast<uint32_t>(wave->channels) << 16),
            wave->samplesPerSecond, wave->bitsPerSample);
    // Only decoders of this type supply GPS, G-sensor and header data. Any other decoder gets none
    // of these.
    auto* sideData = dynamic_cast<YQAVICodecInstance*>(decoder);
    if (sideData == nullptr) return;
    m_gps.Load(DecodeGpsStream(sideData->ReadGpsData()));
    std::array<uint8_t, GSensorHeader::kSize> headerBytes{};
    const std::vector<uint8_t> samples = sideData->ReadGSensorData(&headerBytes);
    if (!samples.empty()) {
        const GSensorHeader header = GSensorHeader::Parse(headerBytes.data());
        std::vector<GSensorSample> scaled = ScaleGSensorSamples(samples, header);
        GSensorHeader announced = header;
        // The announced byte count is that of the scaled samples, not the stored ones.
        announced.byteCount = static_cast<uint32_t>(scaled.size() * GSensorSample::kSize);
        m_host.Post(UM_GSENSOR_HEADER, 0, announced);
        m_host.Post(UM_GSENSOR_DATA, 0, std::move(scaled));
        // Lets kEventClosed post the end message once, only for a recording that posted G-sensor
        // data.
        m_gsensorPosted = true;
    }
    m_recordingStart = RecordingStartSeconds(sideData);
}

int32_t MediaPlayCtrl::Notify(int32_t event, int32_t value, AVIDec* decoder) {
    switch (event) {
        case kEventOpened:
            OnRecordingOpened(decoder);
            break;
        case kEventClosed:
            m_video.ClearKeptFrame();
            if (m_gsensorPosted) {
                m_host.Post(UM_GSENSOR_END, 0);
                m_gsensorPosted = false;
            }
            break;
        case kEventPaused:
        case kEventStopped:
            m_audio.Flush();
            break;
        case kEventPlaylistEnd:
            m_host.Post(UM_PLAY_END, 0);
            m_audio.Flush();
            break;
        case kEventSeekDone:
            // value is the frame the seek reached. A seek to the frame already presented changes
            // nothing.
            if (static_cast<uint32_t>(value) != m_lastPresented) {
                if (m_gps.HasTrack()) m_gps.Seek(static_cast<uint32_t>(value));
                m_host.Post(UM_POSITION, value);
                m_audio.Flush();
            }
            break;
        case kEventFrameCount:
            // A new frame count posts the range, then a reset, then position 0.
            m_host.Post(UM_POSITION_RANGE, value);
            m_host.Post(UM_POSITION_RESET, 0);
            m_host.Post(UM_POSITION, 0);
            break;
        case kEventIndexChanged:
            m_host.Post(UM_PLAY_NEXT, value);
            break;
        case kEventSpeedChanged:
            if (value != kNormalSpeed) m_audio.Flush();
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace qrn
