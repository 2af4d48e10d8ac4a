#pragma once
// A byte stream over one buffer in memory, for the fuzz targets that read through
// FileIOInstance: every read is bounds-checked here, so a reader that trusts a length it
// read sees a short read exactly where a file on disk would end.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "storage/FileIOInstance.h"

namespace qrn::fuzz {

class MemoryFileIO : public FileIOInstance {
public:
    explicit MemoryFileIO(std::span<const uint8_t> bytes) : m_bytes(bytes.begin(), bytes.end()) {}

    void* Open(const std::string&, const std::string&) override {
        m_open = true;
        m_position = 0;
        return this;
    }
    uint32_t Read(void* buffer, uint32_t length) override {
        if (!m_open || length == 0 || m_position < 0 || m_position + length > Length()) return 0;
        std::memcpy(buffer, m_bytes.data() + m_position, length);
        m_position += length;
        return length;
    }
    int32_t Write(const void*, uint32_t) override { return -1; }
    int64_t Seek(int32_t offset, int whence) override {
        if (!m_open) return -1;
        const int64_t base = whence == 1 ? m_position : whence == 2 ? Length() : 0;
        if (base + offset < 0) return -1;
        m_position = base + offset;
        return m_position;
    }
    int64_t Tell(int whence) override { return !m_open ? -1 : whence == 2 ? Length() : m_position; }
    int Close() override {
        m_open = false;
        return 0;
    }
    bool IsOpen() override { return m_open; }

private:
    int64_t Length() const { return static_cast<int64_t>(m_bytes.size()); }

    std::vector<uint8_t> m_bytes;
    int64_t m_position = 0;
    bool m_open = false;
};

}  // namespace qrn::fuzz
