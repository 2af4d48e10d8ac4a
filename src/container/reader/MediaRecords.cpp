/*
 * Creates video frame records whose buffer is sized from the format, and frees each record when
 * its last reference is dropped.
 */
#include "container/reader/MediaRecords.h"

namespace qrn {

VideoFrameRecord::VideoFrameRecord(const VideoFormat& videoFormat)
    : format(videoFormat), m_buffer(static_cast<std::size_t>(videoFormat.width) * videoFormat.height * 3) {}

VideoFrameRecord* VideoFrameRecord::Create(const VideoFormat& format) {
    if (format.width > kMaxPictureSide || format.height > kMaxPictureSide) return nullptr;
    return new VideoFrameRecord(format);
}

void VideoFrameRecord::Release() {
    // fetch_sub returns the count before the drop, so 1 means this call removed the last
    // reference.
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace qrn
