#pragma once
// The writer of the backup files under the AVI writer. Copying a recording is thousands of
// small chunk writes; where the file system lets the writer reserve room for what follows, the
// writes gather in a buffer and reach the file in large blocks, since they can no longer fail
// for want of space. Where it cannot reserve (the disk is nearly full, a file size limit, a
// file system without reservation) every chunk goes to the file at once, each chunk's 8-byte
// header with its data in one call, so that a failed write is the write that failed and the
// AVI writer counts exactly the chunks that are in the file.
//
// The caller may lend the writer a memory window (the chunk buffer): data written from inside
// it is not copied but kept by address until ReleaseWindow, which the caller must call before it
// changes that memory.
#include <sys/uio.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/FileIOInstance.h"

namespace qrn {

class BackupFileWriter : public FileIOInstance {
public:
    // Room reserved at a time, and the size of the block writes.
    static constexpr int64_t kReserveBytes = 32 << 20;
    static constexpr std::size_t kBufferBytes = 1 << 20;

    BackupFileWriter();
    ~BackupFileWriter() override;
    BackupFileWriter(const BackupFileWriter&) = delete;
    BackupFileWriter& operator=(const BackupFileWriter&) = delete;

    // Creates (or truncates) the file; the AVI writer asks for "w+b" only.
    void* Open(const std::string& name, const std::string& mode) override;
    uint32_t Read(void* buffer, uint32_t length) override;
    int32_t Write(const void* buffer, uint32_t length) override;
    int64_t Seek(int32_t offset, int whence) override;
    int64_t Tell(int whence) override;
    // Writes what is gathered, gives back the room reserved past the end, and closes.
    int Close() override;
    bool IsOpen() override { return m_fd >= 0; }

    // Data written from [begin, begin + bytes) may be kept by address until ReleaseWindow.
    void LendWindow(const uint8_t* begin, std::size_t bytes);
    // Writes what is kept from the window (and everything before it); false when that failed.
    bool ReleaseWindow() { return Flush(); }

private:
    // Whether `length` more bytes at the current end of what is written lie in reserved room,
    // reserving more when they do not.
    bool Reserved(uint32_t length);
    bool Flush();
    bool WriteAll(iovec* parts, int count);

    int m_fd = -1;
    int64_t m_position = 0;     // file offset after the last byte written (gathered ones included)
    int64_t m_reservedEnd = 0;  // room up to here can be written without running out of space
    bool m_canReserve = true;   // false once the file system said it does not reserve
    // Gathered writes, in order: copies in m_buffer (which never grows past its capacity, so
    // the parts stay valid) and data kept by address in the lent window.
    std::vector<iovec> m_parts;
    const uint8_t* m_windowBegin = nullptr;
    const uint8_t* m_windowEnd = nullptr;
    int64_t m_sizeLimit = 0;  // the process's file size limit
    std::vector<uint8_t> m_buffer;
    std::array<uint8_t, 8> m_held{};  // a chunk header waiting for its data (unreserved writes)
    std::size_t m_heldBytes = 0;
};

}  // namespace qrn
