#pragma once
// Helpers of the AVI writer tests: reading back what was written, little-endian fields,
// recognisable frame bytes, and I/O objects that fail or discard on purpose.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/LittleEndian.h"
#include "container/reader/MediaFormats.h"
#include "storage/DiskFileIO.h"

namespace qrn::test {

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Field readers that fail the test (and read zero) instead of reading past the file.
inline uint32_t U32At(const std::vector<uint8_t>& file, std::size_t at) {
    if (at + 4 > file.size()) {
        ADD_FAILURE() << "u32 at " << at << " is past the end (" << file.size() << ")";
        return 0;
    }
    return GetLE32(&file[at]);
}
inline uint16_t U16At(const std::vector<uint8_t>& file, std::size_t at) {
    if (at + 2 > file.size()) {
        ADD_FAILURE() << "u16 at " << at << " is past the end (" << file.size() << ")";
        return 0;
    }
    return GetLE16(&file[at]);
}
inline std::string TagAt(const std::vector<uint8_t>& file, std::size_t at) {
    if (at + 4 > file.size()) return "<end>";
    return std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// Bytes that differ from frame to frame and from position to position.
inline std::vector<uint8_t> PatternBytes(uint32_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
    return bytes;
}

inline VideoFormat Mjpeg(uint32_t width = 640, uint32_t height = 480) {
    return VideoFormat{kVideoFormatMjpeg, width, height, 0};
}
inline AudioFormat Pcm16Mono(uint32_t rate = 16160) {
    return AudioFormat{3, rate};
}
inline constexpr AudioFormat kNoAudio{};
inline constexpr VideoFormat kNoVideo{};

// A file on disk that is "full" at `capacity` bytes: a write reaching past it stores what
// fits and fails with ENOSPC, as a real disk does; overwrites below it succeed.
class FullDiskFileIO : public FileIOInstance {
public:
    explicit FullDiskFileIO(int64_t capacity) : m_capacity(capacity) {}
    void SetCapacity(int64_t capacity) { m_capacity = capacity; }

    void* Open(const std::string& name, const std::string& mode) override { return m_file.Open(name, mode); }
    uint32_t Read(void* buffer, uint32_t length) override { return m_file.Read(buffer, length); }
    int32_t Write(const void* buffer, uint32_t length) override {
        const int64_t position = m_file.Tell(1);
        if (position + length <= m_capacity) return m_file.Write(buffer, length);
        if (position < m_capacity) m_file.Write(buffer, static_cast<uint32_t>(m_capacity - position));
        errno = ENOSPC;
        return -1;
    }
    int64_t Seek(int32_t offset, int whence) override { return m_file.Seek(offset, whence); }
    int64_t Tell(int whence) override { return m_file.Tell(whence); }
    int Close() override { return m_file.Close(); }
    bool IsOpen() override { return m_file.IsOpen(); }

private:
    DiskFileIO m_file;
    int64_t m_capacity;
};

// Keeps only positions and the small writes (headers), so that files of several GiB can be
// "written" without storage; large writes are counted, never read.
class HeaderOnlySinkIO : public FileIOInstance {
public:
    static constexpr uint32_t kKeptWrite = 4096;

    void* Open(const std::string&, const std::string&) override {
        m_open = true;
        m_position = m_size = 0;
        m_writes.clear();
        return this;
    }
    uint32_t Read(void*, uint32_t) override { return 0; }
    int32_t Write(const void* buffer, uint32_t length) override {
        if (!m_open) return -1;
        if (length <= kKeptWrite) {
            const auto* bytes = static_cast<const uint8_t*>(buffer);
            m_writes[m_position] = std::vector<uint8_t>(bytes, bytes + length);
        }
        m_position += length;
        if (m_position > m_size) m_size = m_position;
        return static_cast<int32_t>(length);
    }
    int64_t Seek(int32_t offset, int whence) override {
        const int64_t base = whence == 1 ? m_position : whence == 2 ? m_size : 0;
        if (!m_open || base + offset < 0) return -1;
        m_position = base + offset;
        return m_position;
    }
    int64_t Tell(int whence) override { return whence == 2 ? m_size : m_position; }
    int Close() override {
        m_open = false;
        return 0;
    }
    bool IsOpen() override { return m_open; }

    int64_t Size() const { return m_size; }
    // The bytes of the last small write made exactly at `position` (empty when none).
    std::vector<uint8_t> WriteAt(int64_t position) const {
        const auto found = m_writes.find(position);
        return found == m_writes.end() ? std::vector<uint8_t>{} : found->second;
    }

private:
    bool m_open = false;
    int64_t m_position = 0;
    int64_t m_size = 0;
    std::map<int64_t, std::vector<uint8_t>> m_writes;
};

}  // namespace qrn::test
