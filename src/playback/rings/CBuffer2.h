#pragma once
// Owner of one region of memory committed once for the life of the object; reports its base.
// The playback engine copies frames into such regions (see StagingWriter) so that an output
// can keep the last frame while the frame rings are reused.
#include <cstdint>
#include <memory>

namespace qrn {

class CBuffer2 {
public:
    // `restartAt`: a staging writer returns to the base once its write position reaches it;
    // the bytes above it are the room the last frame before the restart may need.
    CBuffer2(uint32_t size, uint32_t restartAt);
    virtual ~CBuffer2() = default;
    CBuffer2(const CBuffer2&) = delete;
    CBuffer2& operator=(const CBuffer2&) = delete;

    // Null when the region could not be committed.
    uint8_t* Base() { return m_base.get(); }
    uint32_t Size() const { return m_base != nullptr ? m_size : 0; }
    uint32_t RestartAt() const { return m_restartAt; }

private:
    std::unique_ptr<uint8_t[]> m_base;
    uint32_t m_size;
    uint32_t m_restartAt;
};

}  // namespace qrn
