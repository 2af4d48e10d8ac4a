#pragma once
// Sector access to one drive of the drive list (a removable device or a card image): open,
// position on a 512-byte boundary at a 64-bit byte address, read or write an exact count.
// QDiskFileIO and CStoReader share this; they differ in their traces, in the bound check of
// positioning and in whether a reading open may fall back to read-only access.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/BlockDevice.h"
#include "platform/CardWriterLock.h"

namespace qrn {

// An open descriptor of a drive node or image file. Card files of one card may share the
// reader's descriptor: every access is a positioned read or write, so they never disturb
// each other's positions.
class DeviceDescriptor {
public:
    DeviceDescriptor(int fd, bool writable, std::shared_ptr<platform::CardWriterLock> writerLock = nullptr)
        : m_fd(fd), m_writable(writable), m_writerLock(std::move(writerLock)) {}
    ~DeviceDescriptor();
    DeviceDescriptor(const DeviceDescriptor&) = delete;
    DeviceDescriptor& operator=(const DeviceDescriptor&) = delete;
    int Fd() const { return m_fd; }
    bool Writable() const { return m_writable; }

private:
    int m_fd;
    bool m_writable;
    std::shared_ptr<platform::CardWriterLock> m_writerLock;  // held by writers for as long as they are open
};

class RawDevice {
public:
    // Access mask bits, as the callers pass them.
    static constexpr uint32_t kGenericRead = 0x80000000u;
    static constexpr uint32_t kGenericWrite = 0x40000000u;
    static constexpr uint32_t kReadWrite = kGenericRead | kGenericWrite;
    // With kReadWrite: the card is opened for reading and writing, so that a user who may only
    // read it is refused as a writer would be, but nothing is written through this open and the
    // writers' lock is not taken (a check that only reads does not stand in a writer's way).
    static constexpr uint32_t kWriteAccessCheckOnly = 0x00000001u;
    enum MoveMethod { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

    virtual ~RawDevice() = default;

    // Opens drive `driveNumber` of the drive list. A writer's read-write open holds the card's
    // writer lock until the device is closed; LastError() is platform::kCardBusy when another
    // program holds it.
    bool OpenDevice(int driveNumber, uint32_t access);
    // Opens the volume of the drive whose drive text is given (its first partition, or the
    // drive itself).
    bool OpenVolume(const std::string& driveText, uint32_t access);
    // Opens an existing file. A file is never created, and write access is given only to a
    // drive of the drive list; a listed drive must still be the node that was listed, any
    // other file must be a regular one.
    bool OpenFile(const std::string& path, uint32_t access);
    void CloseDevice();

    bool ReadDevice(void* buffer, uint32_t count);
    // Reads `span` bytes (whole sectors) at the current device position in one platform read,
    // of which only `length` bytes from `skip` on land in `buffer`; the rest is discarded.
    // `skip` and the bytes after the wanted ones must each be less than a sector.
    bool ReadDeviceInto(void* buffer, uint32_t skip, uint32_t length, uint32_t span);
    bool WriteDevice(const void* buffer, uint32_t count);
    bool SetDevicePointer64(int64_t address, int method, int64_t* newPosition = nullptr);

    bool IsDeviceOpen() const { return m_hDevice.load() != nullptr; }
    // errno of the last failed platform call (the platform's last error).
    int LastError() const { return m_lastError; }
    int64_t DevicePosition() const { return m_devicePosition; }
    // Size of the open device in bytes, or -1.
    int64_t DeviceBytes();

    // Counters of platform reads and written bytes, for tests and benchmarks.
    uint64_t DeviceReadCount() const { return m_deviceReads; }
    uint64_t DeviceBytesWritten() const { return m_bytesWritten; }

protected:
    struct Flavour {
        const char* traceModule;
        bool verbose;             // open and read failures are traced
        const char* writePrefix;  // prefix of the write and positioning traces
        bool boundCheck;          // positioning checks the address against the device size
        bool readOnlyFallback;    // a read-write open that is refused may fall back to reading
        // A read-write open takes the card's writer lock, and is refused (platform::kCardBusy)
        // while another program holds it. The card reader opens read-write but never writes.
        bool writerLock;
    };
    explicit RawDevice(const Flavour& flavour) : m_flavour(flavour) {}

    // Keeps the platform error of a failure met through another object.
    void SetLastError(int error) { m_lastError = error; }
    // Shares another object's open descriptor instead of opening the node again.
    void AdoptDevice(std::shared_ptr<DeviceDescriptor> device);
    std::shared_ptr<DeviceDescriptor> Descriptor() const { return m_hDevice.load(); }
    // Positioned read / write that leave the device position alone; counted like ReadDevice.
    bool ReadAt(int64_t address, void* buffer, uint32_t count);
    bool WriteAt(int64_t address, const void* buffer, uint32_t count);

private:
    // Opens the listed node `path`, keeping it only when it is still `identity`.
    bool OpenPath(const std::string& path, const platform::NodeIdentity& identity, uint32_t access,
                  const char* operation);
    // Takes an opened descriptor (or, for -1, records and traces `error`).
    bool Adopt(int fd, int error, bool openedWritable, const char* operation);

    Flavour m_flavour;
    // Null while closed. Atomic because the card reader may close a card file's handle from
    // another thread (CloseAll) while that file is being read.
    std::atomic<std::shared_ptr<DeviceDescriptor>> m_hDevice;
    int64_t m_devicePosition = 0;
    int m_lastError = 0;
    uint64_t m_deviceReads = 0;
    uint8_t m_discard[512];  // the unwanted head and tail of a ReadDeviceInto span
    uint64_t m_bytesWritten = 0;
};

}  // namespace qrn
