#include "storage/QDiskFileIO.h"

#include <cstring>
#include <vector>

#include "storage/QDiskSystem.h"

namespace qrn {

QDiskFileIO::QDiskFileIO(QDiskSystem* volume)
    : RawDevice(Flavour{"storage", true, "QDiskFileIO::WriteDevice - ", false, true, false}),
      m_volume(volume) {}

QDiskFileIO::~QDiskFileIO() {
    if (m_volume != nullptr) m_volume->RemoveOpenFile(this);
}

void* QDiskFileIO::Open(const std::string& name, const std::string& mode) {
    if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w') || m_volume == nullptr) return nullptr;
    // A file opened again is closed first, so that the open-file list never holds it twice
    // (a second record would outlive the object and be closed by CloseAll after it is gone).
    if (IsDeviceOpen()) Close();
    if (m_volume->OpenFileByName(name, this, mode[0]) != 0) return nullptr;
    m_cacheAddress = -1;
    return this;
}

void QDiskFileIO::AttachFile(int64_t base, uint32_t size) {
    m_base = base;
    m_size = size;
    m_position = 0;
    m_cacheAddress = -1;
}

uint32_t QDiskFileIO::Read(void* buffer, uint32_t length) {
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t absolute = m_base + m_position;
    // A position before the start of the device (a negative seek) reads nothing.
    if (absolute < 0) return 0;
    const int64_t offset = absolute % kSectorSize;
    const int64_t sector = absolute - offset;
    const int64_t span = (offset + length + kSectorSize - 1) / kSectorSize * kSectorSize;

    if (m_cacheAddress >= 0 && sector >= m_cacheAddress &&
        absolute + static_cast<int64_t>(length) <= m_cacheAddress + kSectorSize) {
        std::memcpy(out, m_cache.data() + (absolute - m_cacheAddress), length);
    } else if (offset == 0 && span == static_cast<int64_t>(length)) {
        if (!SetDevicePointer64(sector, kFromStart) || !ReadDevice(out, length)) return 0;
    } else if (span == kSectorSize) {
        m_cacheAddress = -1;
        if (!SetDevicePointer64(sector, kFromStart) || !ReadDevice(m_cache.data(), kSectorSize)) return 0;
        m_cacheAddress = sector;
        std::memcpy(out, m_cache.data() + offset, length);
    } else {
        // Several sectors: one read of the whole span, the wanted bytes straight into the caller's buffer.
        if (!SetDevicePointer64(sector, kFromStart) ||
            !ReadDeviceInto(out, static_cast<uint32_t>(offset), length, static_cast<uint32_t>(span)))
            return 0;
    }
    m_position += length;
    return length;
}

// No part of the system writes through an open card file; an accepted write lands at the
// file position, inside the file.
int32_t QDiskFileIO::Write(const void* buffer, uint32_t length) {
    if (!IsDeviceOpen() || m_position < 0 || m_position + static_cast<int64_t>(length) > m_size) return -1;
    if (!WriteAt(m_base + m_position, buffer, length)) return -1;
    const int64_t absolute = m_base + m_position;
    if (m_cacheAddress >= 0 && absolute < m_cacheAddress + kSectorSize &&
        absolute + static_cast<int64_t>(length) > m_cacheAddress)
        m_cacheAddress = -1;
    m_position += length;
    return static_cast<int32_t>(length);
}

int64_t QDiskFileIO::Seek(int32_t offset, int whence) {
    if (whence == 2) return m_size;
    // Card files take every other seek as absolute; their users seek from the start only.
    m_position = offset;
    return offset;
}

int64_t QDiskFileIO::Tell(int whence) {
    if (whence == 2) return m_size;
    return static_cast<uint32_t>(m_position & 0xFFFFFFFF);
}

int QDiskFileIO::Close() {
    CloseDevice();
    m_cacheAddress = -1;
    if (m_volume != nullptr) m_volume->RemoveOpenFile(this);
    return 0;
}

}  // namespace qrn
