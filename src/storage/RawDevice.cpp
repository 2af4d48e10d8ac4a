/*
 * Opens a drive, volume or image as a raw descriptor and does sector I/O on it. The descriptor
 * lives in a DeviceDescriptor shared through the atomic m_hDevice, so several RawDevice objects
 * can use one open descriptor, and it is closed by its destructor when the last holder lets it go.
 * Every open ends in Adopt, which either records the error or stores the descriptor, first taking
 * a card writer lock when the flavour asks for one and the descriptor is writable. Reads and
 * writes use pread and pwrite at explicit addresses. SetDevicePointer64 only moves this object's
 * m_devicePosition, which ReadDevice and WriteDevice advance, so holders of a shared descriptor
 * never share a file offset.
 */
#include "storage/RawDevice.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/Trace.h"
#include "platform/BlockDevice.h"
#include "platform/DriveList.h"
#include "storage/CardLayout.h"

namespace qrn {

DeviceDescriptor::~DeviceDescriptor() {
    // A negative m_fd is never closed.
    if (m_fd >= 0) ::close(m_fd);
}

bool RawDevice::OpenPath(const std::string& path, const platform::NodeIdentity& identity, uint32_t access,
                         const char* operation) {
    const bool writable = (access & kGenericWrite) != 0;
    int error = 0;
    int fd = platform::OpenDriveNode(path, writable, identity, &error);
    bool openedWritable = writable;
    // The read-only retry happens only when the flavour allows it and the writable open failed
    // with EROFS or a denied right. If the retry also fails, its error replaces the first one.
    if (fd < 0 && writable && m_flavour.readOnlyFallback &&
        (error == EROFS || platform::IsAccessDenied(error))) {
        // A write-protected card or a read-only image still reads.
        int readError = 0;
        fd = platform::OpenDriveNode(path, false, identity, &readError);
        if (fd < 0) error = readError;
        openedWritable = false;
    }
    // A check of the write access only: the descriptor is read-only for the writes that follow.
    if ((access & kWriteAccessCheckOnly) != 0) openedWritable = false;
    return Adopt(fd, error, openedWritable, operation);
}

bool RawDevice::Adopt(int fd, int error, bool openedWritable, const char* operation) {
    // On failure m_hDevice is left as it was, so a descriptor that is already held stays usable.
    if (fd < 0) {
        m_lastError = error;
        if (m_flavour.verbose)
            TraceFormat(m_flavour.traceModule, __FILE__, __LINE__,
                        "QDiskFileIO::%s - CreateFile GetLastError= %x\n", operation,
                        static_cast<unsigned>(error));
        return false;
    }
    std::shared_ptr<platform::CardWriterLock> writerLock;
    if (openedWritable && m_flavour.writerLock) {
        // Held for as long as the descriptor is open: the whole operation of a writer.
        writerLock = platform::CardWriterLock::Acquire(fd, &error);
        if (!writerLock) {
            ::close(fd);
            // Passing -1 reuses the failure path, which records the lock error and traces it.
            return Adopt(-1, error, false, operation);
        }
    }
    // Storing a new descriptor releases this object's hold on the previous one, and the position
    // restarts at 0.
    m_hDevice.store(std::make_shared<DeviceDescriptor>(fd, openedWritable, std::move(writerLock)));
    m_devicePosition = 0;
    return true;
}

bool RawDevice::OpenDevice(int driveNumber, uint32_t access) {
    const auto drive = platform::DriveList::Instance().Find(driveNumber);
    // An unknown drive number gives ENODEV without touching m_hDevice.
    if (!drive) {
        m_lastError = ENODEV;
        if (m_flavour.verbose)
            TraceFormat(m_flavour.traceModule, __FILE__, __LINE__,
                        "QDiskFileIO::OpenDevice - CreateFile GetLastError= %x\n",
                        static_cast<unsigned>(ENODEV));
        return false;
    }
    return OpenPath(drive->path, drive->node, access, "OpenDevice");
}

bool RawDevice::OpenVolume(const std::string& driveText, uint32_t access) {
    const auto drive = platform::DriveList::Instance().FindByPath(driveText);
    if (!drive) {
        m_lastError = ENODEV;
        if (m_flavour.verbose)
            TraceFormat(m_flavour.traceModule, __FILE__, __LINE__,
                        "QDiskFileIO::OpenVolume - CreateFile GetLastError= %x\n",
                        static_cast<unsigned>(ENODEV));
        return false;
    }
    return OpenPath(drive->volumePath, drive->volumeNode, access, "OpenVolume");
}

bool RawDevice::OpenFile(const std::string& path, uint32_t access) {
    const auto drive = platform::DriveList::Instance().FindByPath(path);
    // A write open of a path that is not on the drive list is refused with EPERM.
    if ((access & kGenericWrite) != 0 && !drive) {
        m_lastError = EPERM;
        if (m_flavour.verbose)
            TraceFormat(m_flavour.traceModule, __FILE__, __LINE__,
                        "QDiskFileIO::OpenFile - CreateFile GetLastError= %x\n",
                        static_cast<unsigned>(EPERM));
        return false;
    }
    // A listed drive is opened as listed; any other file only for reading, and only a
    // regular one.
    if (drive) {
        // A path counts as the volume only when it equals volumePath and differs from the drive
        // path; when the two are equal, the drive path is used.
        const bool volume = drive->path != path && drive->volumePath == path;
        return OpenPath(volume ? drive->volumePath : drive->path, volume ? drive->volumeNode : drive->node,
                        access, "OpenFile");
    }
    int error = 0;
    // An unlisted path is opened as a regular file and is never writable.
    const int fd = platform::OpenRegularFile(path, &error);
    return Adopt(fd, error, false, "OpenFile");
}

void RawDevice::CloseDevice() {
    // Only this object's reference is dropped; the descriptor closes once no other holder remains.
    m_hDevice.store(nullptr);
}

// The position is reset to 0, and no writer lock is taken here.
void RawDevice::AdoptDevice(std::shared_ptr<DeviceDescriptor> device) {
    m_hDevice.store(std::move(device));
    m_devicePosition = 0;
}

// The size is queried through the descriptor on each call. It returns -1 when there is no device
// or the query fails, and only the failed query updates m_lastError.
int64_t RawDevice::DeviceBytes() {
    const auto device = m_hDevice.load();
    if (!device) return -1;
    uint64_t bytes = 0;
    int error = 0;
    if (!platform::QueryDriveBytes(device->Fd(), &bytes, &error)) {
        m_lastError = error;
        return -1;
    }
    return static_cast<int64_t>(bytes);
}

bool RawDevice::SetDevicePointer64(int64_t address, int method, int64_t* newPosition) {
    if (m_flavour.boundCheck) {
        const int64_t size = DeviceBytes();
        // With boundCheck, a negative address or one past the end fails at once; an address equal
        // to the size is allowed. The raw address is checked whatever method is given.
        if (size < 0 || address < 0 || address > size) return false;
    }
    if (address % static_cast<int64_t>(kSectorSize) != 0) {
        // Rounds down to a sector boundary, negative values included: with 512-byte sectors, 1000
        // becomes 1000 - 488 = 512, and -100 becomes -100 - 412 = -512.
        address -= ((address % kSectorSize) + kSectorSize) % kSectorSize;
        TraceFormat(m_flavour.traceModule, __FILE__, __LINE__, "%srepair address = %x\n",
                    m_flavour.writePrefix, static_cast<unsigned>(address & 0xFFFFFFFF));
    }
    int64_t base = 0;
    int error = 0;
    if (!IsDeviceOpen()) {
        error = EBADF;
    } else if (method == kFromCurrent) {
        base = m_devicePosition;
    } else if (method == kFromEnd) {
        base = DeviceBytes();
        if (base < 0) error = m_lastError;
    } else if (method != kFromStart) {
        error = EINVAL;
    }
    const int64_t target = base + address;
    if (error == 0 && target < 0) error = EINVAL;
    if (error != 0) {
        m_lastError = error;
        TraceFormat(m_flavour.traceModule, __FILE__, __LINE__, "%saddress = %x error=%x\n",
                    m_flavour.writePrefix, static_cast<unsigned>(address & 0xFFFFFFFF),
                    static_cast<unsigned>(error));
        return false;
    }
    // No lseek is made on the descriptor; only this object's position changes.
    m_devicePosition = target;
    if (newPosition != nullptr) *newPosition = target;
    return true;
}

bool RawDevice::ReadAt(int64_t address, void* buffer, uint32_t count) {
    // The local shared_ptr keeps the descriptor open even if another thread calls CloseDevice
    // while the read runs.
    const auto device = m_hDevice.load();
    if (!device) {
        m_lastError = EBADF;
        return false;
    }
    // Counts calls, not pread calls.
    ++m_deviceReads;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    // A block device may return less than asked in one call; that is not an error yet.
    while (done < count) {
        const ssize_t got = ::pread(device->Fd(), out + done, count - done, address + done);
        if (got < 0 && errno == EINTR) continue;
        // A zero-byte read, at the end of the device, becomes EIO.
        if (got <= 0) {
            m_lastError = got < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<uint32_t>(got);
    }
    return true;
}

bool RawDevice::WriteAt(int64_t address, const void* buffer, uint32_t count) {
    const auto device = m_hDevice.load();
    // A descriptor opened read-only, or opened only to check write access, refuses with EBADF.
    if (!device || !device->Writable()) {
        m_lastError = EBADF;
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(device->Fd(), in + done, count - done, address + done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            m_lastError = put < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<uint32_t>(put);
        // Bytes written are counted as they go, so a write that fails partway still counts the
        // part already written.
        m_bytesWritten += static_cast<uint64_t>(put);
    }
    return true;
}

bool RawDevice::ReadDevice(void* buffer, uint32_t count) {
    if (!ReadAt(m_devicePosition, buffer, count)) {
        if (m_flavour.verbose && IsDeviceOpen())
            TraceFormat(m_flavour.traceModule, __FILE__, __LINE__,
                        "QDiskFileIO::ReadDevice - ReadFile GetLastError= %x\n",
                        static_cast<unsigned>(m_lastError));
        return false;
    }
    // The position moves only after a full read.
    m_devicePosition += count;
    return true;
}

bool RawDevice::ReadDeviceInto(void* buffer, uint32_t skip, uint32_t length, uint32_t span) {
    const uint32_t tail = span - skip - length;
    const auto device = m_hDevice.load();
    // The fast path needs the head and tail each smaller than m_discard and skip + length within
    // span. Because tail is unsigned, a skip + length past span wraps to a huge value and fails
    // the check. Example: with 512-byte sectors, skip 100, length 1000 and span 1536 give a tail
    // of 436.
    if (device && skip < sizeof m_discard && tail < sizeof m_discard && skip + length <= span) {
        ++m_deviceReads;
        // Only the wanted bytes cross from the kernel: a buffered device or image needs no
        // sector alignment, and the unwanted head and tail would be thrown away.
        ssize_t got;
        do {
            got = ::pread(device->Fd(), buffer, length, m_devicePosition + skip);
        } while (got < 0 && errno == EINTR);
        if (got == static_cast<ssize_t>(length)) {
            // The position advances by the whole span, as if every sector in it had been read.
            m_devicePosition += span;
            return true;
        }
        // A short positive read is not an error; it falls through to the whole-span read below.
        if (got < 0 || got == 0) {
            m_lastError = got < 0 ? errno : EIO;
            if (m_flavour.verbose)
                TraceFormat(m_flavour.traceModule, __FILE__, __LINE__,
                            "QDiskFileIO::ReadDevice - ReadFile GetLastError= %x\n",
                            static_cast<unsigned>(m_lastError));
            return false;
        }
    }
    // A device that gave less than asked in one call: read the span whole and copy.
    std::vector<uint8_t> whole(span);
    // ReadDevice reads from m_devicePosition, which the fast path has not moved. Without a device
    // it fails with EBADF.
    if (!ReadDevice(whole.data(), span)) return false;
    std::memcpy(buffer, whole.data() + skip, length);
    return true;
}

bool RawDevice::WriteDevice(const void* buffer, uint32_t count) {
    if (!IsDeviceOpen()) {
        TraceFormat(m_flavour.traceModule, __FILE__, __LINE__, "%sm_hDevice == INVALID_HANDLE_VALUE\n",
                    m_flavour.writePrefix);
        return false;
    }
    // The position advances by count only after every byte is written.
    if (!WriteAt(m_devicePosition, buffer, count)) {
        TraceFormat(m_flavour.traceModule, __FILE__, __LINE__, "%sWriteDevice GetLastError= %x\n",
                    m_flavour.writePrefix, static_cast<unsigned>(m_lastError));
        return false;
    }
    m_devicePosition += count;
    return true;
}

}  // namespace qrn
