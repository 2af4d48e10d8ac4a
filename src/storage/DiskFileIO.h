#pragma once
// FileIOInstance over an ordinary file (buffered stream I/O). A file opened for reading must be
// a regular file; anything else (a FIFO, a device) is refused before the first read.
#include <cstdio>

#include "storage/FileIOInstance.h"

namespace qrn {

class DiskFileIO : public FileIOInstance {
public:
    DiskFileIO() = default;
    ~DiskFileIO() override { Close(); }
    DiskFileIO(const DiskFileIO&) = delete;
    DiskFileIO& operator=(const DiskFileIO&) = delete;

    void* Open(const std::string& name, const std::string& mode) override;
    uint32_t Read(void* buffer, uint32_t length) override;
    int32_t Write(const void* buffer, uint32_t length) override;
    int64_t Seek(int32_t offset, int whence) override;
    int64_t Tell(int whence) override;
    int Close() override;
    bool IsOpen() override { return m_file != nullptr; }

private:
    std::FILE* m_file = nullptr;
};

}  // namespace qrn
