#pragma once
// Records the readers fill and the engine's rings carry: one compressed video frame, one
// audio chunk, one raw chunk of the sequential walk.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "container/reader/MediaFormats.h"

namespace qrn {

// One compressed video frame. Its buffer holds width x height x 3 bytes, allocated with the
// record; a frame that does not fit is cut to the buffer (see AVIDec). Reference counted:
// the creator holds the one reference; Release drops it and frees the record.
class VideoFrameRecord {
public:
    // Records are made with Create, so that Release can free them.
    static VideoFrameRecord* Create(const VideoFormat& format);

    VideoFrameRecord(const VideoFrameRecord&) = delete;
    VideoFrameRecord& operator=(const VideoFrameRecord&) = delete;

    // Drops one reference; the last one deletes the record.
    void Release();

    uint8_t* Data() { return m_buffer.data(); }
    const uint8_t* Data() const { return m_buffer.data(); }
    uint32_t Capacity() const { return static_cast<uint32_t>(m_buffer.size()); }

    VideoFormat format;
    uint32_t dataSize = 0;
    uint32_t fileIndex = 0;    // stamped by the playback engine
    uint32_t decoderSlot = 0;  // stamped by the playback engine
    int64_t timestamp = 0;     // nanoseconds
    uint32_t frameNumber = 0;

private:
    explicit VideoFrameRecord(const VideoFormat& format);
    ~VideoFrameRecord() = default;

    std::vector<uint8_t> m_buffer;
    std::atomic<uint32_t> m_references{1};
};

// One audio chunk (one second of sound) and its format.
struct AudioFrameRecord {
    explicit AudioFrameRecord(uint32_t capacity = 0) : data(capacity) {}
    uint32_t Capacity() const { return static_cast<uint32_t>(data.size()); }

    uint32_t formatId = 0;
    uint32_t sampleRate = 0;
    uint32_t dataSize = 0;
    uint32_t fileIndex = 0;     // stamped by the playback engine
    uint32_t decoderSlot = 0;   // stamped by the playback engine
    int64_t timestamp = 0;      // nanoseconds
    std::vector<uint8_t> data;  // capacity; the first dataSize bytes are the chunk
};

// One chunk of the sequential walk: its tag, its size and its data (cut to the buffer).
struct ChunkRecord {
    explicit ChunkRecord(uint32_t capacity) : data(capacity) {}
    uint32_t tag = 0;  // the four tag bytes, little-endian
    uint32_t size = 0;
    std::vector<uint8_t> data;
};

}  // namespace qrn
