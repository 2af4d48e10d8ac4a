#pragma once
// The playback engine as the control facade uses it: the time and thread half (PlayCtrl) with
// the recording catalogue, the two slot readers of each source kind, and what happens to each
// frame and event: video frames go through the staging region to the video output with their
// GPS fix, audio chunks to the audio output, events become notifications to the main window.
//
// Threads: catalogue operations and the PlayCtrl operations come from the controlling thread;
// PresentVideo, PlayAudio and Notify run on the engine's threads (and on the controlling
// thread while no engine thread runs). The fields below marked "engine threads" are touched
// only by whichever of those holds the engine at the time.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/RecordingCatalogue.h"
#include "container/reader/YQAVICodec.h"
#include "container/reader/YQCardAVICodec.h"
#include "playback/audio/CAudioCtx.h"
#include "playback/engine/GpsMatcher.h"
#include "playback/engine/PlayCtrl.h"
#include "playback/rings/CABuffer2.h"
#include "playback/rings/CVBuffer2.h"
#include "playback/rings/StagingWriter.h"
#include "playback/video/CVideoCtx.h"
#include "playback/video/VideoOutputHost.h"

namespace qrn {

class QDiskSystem;

class MediaPlayCtrl : public PlayCtrl {
public:
    // Everything given must outlive the engine: the facade's settings and notifications, the
    // process's audio output, channel 0's video output and staging regions.
    MediaPlayCtrl(VideoOutputHost& host, CAudioCtx& audio, CVideoCtx& video, CVBuffer2& videoStaging,
                  CABuffer2& audioStaging);
    ~MediaPlayCtrl() override;

    // Closes everything open, empties the catalogue and installs the slot readers of the kind
    // (2 = the card `card`, which must stay attached while it is the source; else files).
    int32_t SetSourceKind(int32_t kind, QDiskSystem* card = nullptr);
    // Builds the catalogue from a folder (files) or from the card, and plays from it: the
    // playlist follows the catalogue's order. The number of recordings.
    int32_t LoadFileList(const std::string& folder);
    int32_t LoadFileList(const std::vector<std::string>& paths);
    // One recording, opened at once in single-recording mode; the playlist stays. 0 or 1.
    int32_t LoadFile(const std::string& path);

    RecordingCatalogue& Catalogue() { return m_catalogue; }
    const RecordingCatalogue& Catalogue() const { return m_catalogue; }

    // Frames handed to the video output since construction.
    uint64_t PresentedFrames() const { return m_presented.load(std::memory_order_relaxed); }

protected:
    int32_t PresentVideo(const VideoRing::Entry& frame) override;
    int32_t PlayAudio(const AudioRing::Entry& chunk, int32_t& latencyMs) override;
    int32_t Notify(int32_t event, int32_t value, AVIDec* decoder) override;

private:
    void OnRecordingOpened(AVIDec* decoder);
    void ReplacePlaylistFromCatalogue();

    VideoOutputHost& m_host;
    CAudioCtx& m_audio;
    CVideoCtx& m_video;
    CVBuffer2& m_videoRegion;
    CABuffer2& m_audioRegion;

    RecordingCatalogue m_catalogue;
    std::array<YQAVICodec, 2> m_fileReaders;
    std::array<std::unique_ptr<YQCardAVICodec>, 2> m_cardReaders;

    // Engine threads.
    StagingWriter m_videoStaging;
    StagingWriter m_audioStaging;
    bool m_stagingTaken = false;
    GpsMatcher m_gps;
    int64_t m_recordingStart = 0;  // seconds since 1970 of the recorder's clock
    uint32_t m_lastPresented = 0;
    bool m_gsensorPosted = false;
    std::atomic<uint64_t> m_presented{0};
};

}  // namespace qrn
