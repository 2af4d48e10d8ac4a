#pragma once
// Raw access for the card volume reader, and a FileIOInstance over one file of a
// recorder card: a contiguous extent of the device read through a one-sector cache.
#include <array>
#include <cstdint>

#include "storage/CardLayout.h"
#include "storage/FileIOInstance.h"
#include "storage/RawDevice.h"

namespace qrn {

class QDiskSystem;

class QDiskFileIO : public FileIOInstance, public RawDevice {
public:
    // `volume` is the card volume reader that opens card files by name; may be null for an
    // object used only as a plain device.
    explicit QDiskFileIO(QDiskSystem* volume = nullptr);
    ~QDiskFileIO() override;
    QDiskFileIO(const QDiskFileIO&) = delete;
    QDiskFileIO& operator=(const QDiskFileIO&) = delete;

    void* Open(const std::string& name, const std::string& mode) override;
    uint32_t Read(void* buffer, uint32_t length) override;
    int32_t Write(const void* buffer, uint32_t length) override;
    int64_t Seek(int32_t offset, int whence) override;
    int64_t Tell(int whence) override;
    int Close() override;
    bool IsOpen() override { return IsDeviceOpen(); }

    // Binds the object to a card file: its first byte on the device and its length.
    void AttachFile(int64_t base, uint32_t size);
    // Binds the object to the card reader's open descriptor (see RawDevice).
    void ShareDevice(const std::shared_ptr<DeviceDescriptor>& device) { AdoptDevice(device); }

    // Called by a card volume reader that goes away before its open files.
    void ForgetVolume() { m_volume = nullptr; }

    int64_t Base() const { return m_base; }
    uint32_t Size() const { return m_size; }
    int64_t Position() const { return m_position; }

private:
    QDiskSystem* m_volume;
    int64_t m_base = 0;
    int64_t m_position = 0;
    uint32_t m_size = 0;
    std::array<uint8_t, kSectorSize> m_cache{};
    int64_t m_cacheAddress = -1;  // -1 while the cache is empty
};

}  // namespace qrn
