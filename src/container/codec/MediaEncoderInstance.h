#pragma once
// Writing a recording file: video frames, PCM audio, the index.
#include <cstdint>
#include <string>

#include "container/reader/MediaFormats.h"
#include "container/reader/MediaRecords.h"

namespace qrn {

// How the video stream is described in the file.
struct VideoCodecDescription {
    char handler[4] = {'M', 'J', 'P', 'G'};      // stream handler fourcc
    char compression[4] = {'M', 'J', 'P', 'G'};  // bitmap compression fourcc
    uint32_t bytesPerPixel = 3;
};

class MediaEncoderInstance {
public:
    virtual ~MediaEncoderInstance() = default;

    // 0 on success. A video format id 0 means no video, an audio format id 0 no audio.
    virtual int Open(const std::string& path, const VideoFormat& video, const VideoCodecDescription& codec,
                     uint32_t fps, const AudioFormat& audio) = 0;
    virtual int WriteVideo(const VideoFrameRecord& record) = 0;  // 0 / -1
    virtual int WriteAudio(const AudioFrameRecord& record) = 0;  // 0 / -1
    virtual int Finish() = 0;
    virtual int Close() = 0;
    virtual bool IsOpen() const = 0;
};

}  // namespace qrn
