#include "storage/DiskFileIO.h"

#include <unistd.h>

#include <cerrno>

#include "platform/BlockDevice.h"
#include "storage/StorageTrace.h"

namespace qrn {

void* DiskFileIO::Open(const std::string& name, const std::string& mode) {
    Close();
    if (!mode.empty() && mode[0] == 'r') {
        // A file that is read must be a regular one: a FIFO or a device would block the first
        // read (or the open itself) with nothing to end it.
        int error = 0;
        const bool update = mode.find('+') != std::string::npos;
        const int fd = update ? platform::OpenRegularFileForUpdate(name, &error)
                              : platform::OpenRegularFile(name, &error);
        if (fd < 0) {
            STORAGE_TRACE("DiskFileIO::Open - %s refused, error %d\n", name.c_str(), error);
            errno = error;
            return nullptr;
        }
        m_file = ::fdopen(fd, mode.c_str());
        if (m_file == nullptr) ::close(fd);
    } else {
        m_file = std::fopen(name.c_str(), mode.c_str());
    }
    // Every write is flushed at once, so a stream that writes gains nothing from the stdio
    // buffer: without it a block is one write call instead of a fill, a write and a flush.
    if (m_file != nullptr && mode.find_first_of("wa+") != std::string::npos)
        std::setvbuf(m_file, nullptr, _IONBF, 0);
    return m_file;
}

uint32_t DiskFileIO::Read(void* buffer, uint32_t length) {
    if (m_file == nullptr || length == 0) return 0;
    return std::fread(buffer, length, 1, m_file) == 1 ? length : 0;
}

int32_t DiskFileIO::Write(const void* buffer, uint32_t length) {
    if (m_file == nullptr || length == 0) return 0;
    // A full disk may only show when the buffer is flushed.
    if (std::fwrite(buffer, length, 1, m_file) != 1 || std::fflush(m_file) != 0) return -1;
    return static_cast<int32_t>(length);
}

int64_t DiskFileIO::Seek(int32_t offset, int whence) {
    if (m_file == nullptr) return -1;
    const int origin = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
    if (::fseeko(m_file, offset, origin) != 0) return -1;
    return ::ftello(m_file);
}

int64_t DiskFileIO::Tell(int whence) {
    if (m_file == nullptr) return -1;
    const int64_t current = ::ftello(m_file);
    if (whence != 2) return current;
    if (::fseeko(m_file, 0, SEEK_END) != 0) return -1;
    const int64_t size = ::ftello(m_file);
    ::fseeko(m_file, current, SEEK_SET);
    return size;
}

int DiskFileIO::Close() {
    if (m_file == nullptr) return 0;
    std::fflush(m_file);
    const int result = std::fclose(m_file);
    m_file = nullptr;
    return result;
}

}  // namespace qrn
