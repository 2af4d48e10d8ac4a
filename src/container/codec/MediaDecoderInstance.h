#pragma once
// Reading a recording: its formats, its video frames and audio chunks, seeking by frame.
#include <cstdint>
#include <memory>
#include <string>

#include "container/reader/MediaFormats.h"
#include "container/reader/MediaRecords.h"

namespace qrn {

class MediaDecoderInstance {
public:
    virtual ~MediaDecoderInstance() = default;

    // 0 on success. Closes an open recording first. With parse false only the RIFF header is checked.
    virtual int Open(const std::string& path, bool parse) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;

    // Null when closed (GetAudioFormat also when the recording has no audio).
    virtual const VideoFormat* GetVideoFormat() const = 0;
    virtual const AudioFormat* GetAudioFormat() const = 0;
    virtual const WaveFormat* GetWaveFormat() const = 0;

    // The next video or audio chunk in file order; creates the record on first use. False at the end.
    virtual bool ReadChunk(std::unique_ptr<ChunkRecord>& record) = 0;
    virtual void FreeChunk(std::unique_ptr<ChunkRecord>& record) = 0;

    // Skips `skip` video frames and reads the next one into the caller's record. False at the end.
    virtual bool ReadVideoInto(VideoFrameRecord* record, uint32_t skip) = 0;
    // As ReadVideoInto, creating the record (VideoFrameRecord::Create) when *record is null.
    virtual bool ReadVideo(VideoFrameRecord** record, uint32_t skip) = 0;
    virtual bool SkipVideo(uint32_t frames) = 0;
    virtual bool ReadNextVideo(VideoFrameRecord** record) = 0;
    // The next audio chunk into the caller's record (cut to its capacity). False at the end.
    virtual bool ReadAudioInto(AudioFrameRecord* record) = 0;
    // As ReadAudioInto, creating or growing the record as needed.
    virtual bool ReadAudio(std::unique_ptr<AudioFrameRecord>& record) = 0;
    virtual bool SkipAudio() = 0;
    virtual void ReleaseVideo(VideoFrameRecord* record) = 0;
    virtual void ReleaseAudio(std::unique_ptr<AudioFrameRecord>& record) = 0;

    virtual int64_t GetFrameDuration() const = 0;  // nanoseconds per frame
    virtual uint32_t GetFrameRate() const = 0;     // frames per second
    virtual uint32_t GetTotalFrames() const = 0;
    // Positions on the first frame of the second that holds `frame`; the frame reached, or -1.
    virtual int64_t SeekVideo(uint32_t frame) = 0;
    virtual int64_t Seek(uint32_t frame) = 0;
    virtual int64_t GetPosition() const = 0;  // nanoseconds
    virtual uint32_t GetFrameNumber() const = 0;
};

}  // namespace qrn
