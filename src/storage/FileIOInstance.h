#pragma once
// Byte-stream interface through which recordings are read and written, wherever they live.
#include <cstdint>
#include <string>

namespace qrn {

class FileIOInstance {
public:
    virtual ~FileIOInstance() = default;
    // Non-null handle on success, null on failure. Names are UTF-8 paths or card file names.
    virtual void* Open(const std::string& name, const std::string& mode) = 0;
    // The length on success, 0 on failure.
    virtual uint32_t Read(void* buffer, uint32_t length) = 0;
    // The length on success, -1 on failure.
    virtual int32_t Write(const void* buffer, uint32_t length) = 0;
    // whence 0 start, 1 current, 2 end; the new position, or -1.
    virtual int64_t Seek(int32_t offset, int whence) = 0;
    // With whence 2 the total size, otherwise the current position.
    virtual int64_t Tell(int whence) = 0;
    virtual int Close() = 0;
    virtual bool IsOpen() = 0;
};

}  // namespace qrn
