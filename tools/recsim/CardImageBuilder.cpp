#include "CardImageBuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <random>

#include "base/LittleEndian.h"
#include "maintenance/CDiskSystem.h"
#include "maintenance/FirstPartitionTemplate.h"
#include "platform/DriveList.h"
#include "storage/BootRecord.h"
#include "storage/CardLayout.h"
#include "storage/DirFileEntry.h"

namespace qrn::recsim {
namespace {

class ImageFile {
public:
    explicit ImageFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~ImageFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    bool Read(int64_t at, void* data, std::size_t size) {
        return ::pread(m_fd, data, size, at) == static_cast<ssize_t>(size);
    }
    bool Write(int64_t at, const void* data, std::size_t size) {
        return ::pwrite(m_fd, data, size, at) == static_cast<ssize_t>(size);
    }
    bool Truncate(int64_t size) { return ::ftruncate(m_fd, size) == 0; }

private:
    int m_fd;
};

void FillPseudoRandom(uint8_t* data, std::size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(generator());
}

}  // namespace

std::array<uint8_t, 512> RecordingFirstSector(const RecordingHeaderSpec& spec, int index) {
    std::array<uint8_t, 512> sector{};
    uint8_t* s = sector.data();
    std::memcpy(s, "RIFF", 4);
    std::memcpy(s + 8, "AVI LIST", 8);
    std::memcpy(s + 20, "hdrlavih", 8);
    PutLE32(s + 28, 56);
    PutLE32(s + 32, spec.fps > 0 ? 1000000u / static_cast<uint32_t>(spec.fps) : 0);
    PutLE32(s + 48, spec.frames);
    PutLE32(s + 56, 2);
    PutLE32(s + 64, static_cast<uint32_t>(spec.width));
    PutLE32(s + 68, static_cast<uint32_t>(spec.height));
    std::memcpy(s + 88, "LIST", 4);
    std::memcpy(s + 96, "strlstrh", 8);
    PutLE32(s + 104, 56);
    std::memcpy(s + 108, "vidsMJPG", 8);
    PutLE32(s + 128, 1);
    PutLE32(s + 132, static_cast<uint32_t>(spec.fps));
    PutLE32(s + 140, spec.frames);
    // Start time inside the recorder's private stream data, one minute per recording.
    std::tm start{};
    start.tm_year = spec.year - 1900;
    start.tm_mon = spec.month - 1;
    start.tm_mday = spec.day;
    start.tm_hour = spec.hour;
    start.tm_min = spec.minute + index;
    start.tm_sec = spec.second;
    timegm(&start);  // normalises the fields
    s[310] = static_cast<uint8_t>(start.tm_year + 1900 - 2000);
    s[311] = static_cast<uint8_t>(start.tm_mon + 1);
    s[312] = static_cast<uint8_t>(start.tm_mday);
    s[313] = static_cast<uint8_t>(start.tm_hour);
    s[314] = static_cast<uint8_t>(start.tm_min);
    s[315] = static_cast<uint8_t>(start.tm_sec);
    s[317] = 10;
    s[318] = 10;
    s[319] = 10;
    // The movie list reaches to the index, which begins on a sector boundary (M + 500).
    const uint32_t movieListSize = 0x100000 - 500;
    PutLE32(s + 4, movieListSize + 500);
    std::memcpy(s + 500, "LIST", 4);
    PutLE32(s + 504, movieListSize);
    std::memcpy(s + 508, "movi", 4);
    return sector;
}

std::string BuildCardImage(const std::string& path, const CardImageSpec& spec) {
    if (spec.sectors <= 0) return "the card needs a size";
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return "cannot create " + path;
        const bool sized = ::ftruncate(fd, spec.sectors * kSectorSize) == 0;
        ::close(fd);
        if (!sized) return "cannot size " + path;
    }
    if (spec.unformatted) return {};

    // Lay the card out through the formatter itself, whatever the card's size.
    std::string error;
    const int number = platform::DriveList::Instance().AddImage(path, &error);
    if (number < 0) return error;
    {
        CDiskSystem formatter;
        if (!formatter.OpenDevice(number, RawDevice::kReadWrite)) return "cannot open " + path;
        const std::vector<uint8_t> firstPartition = FirstPartitionTemplate();
        if (!formatter.WriteRecorderLayout(spec.sectors, firstPartition.data(), firstPartition.size(), {}))
            return "the formatter could not lay the card out (size out of range?)";
    }

    ImageFile image(path);
    if (!image.ok()) return "cannot reopen " + path;
    uint8_t recordingBoot[kSectorSize];
    if (!image.Read(VBR_START_ADDR, recordingBoot, kSectorSize)) return "cannot read the recording boot record";
    const int64_t tableAddress =
        VBR_START_ADDR + (GetLE16(recordingBoot + boot::kReservedSectors) +
                          static_cast<int64_t>(recordingBoot[boot::kNumberOfFats]) *
                              GetLE32(recordingBoot + boot::kFatSize32)) * kSectorSize;

    std::vector<uint8_t> table(kFileTableBytes);
    std::vector<uint8_t> lockMap(kLockMapBytes);
    if (!image.Read(tableAddress, table.data(), table.size()) || !image.Read(tableAddress + kLockMapOffset, lockMap.data(), lockMap.size()))
        return "cannot read the table";
    if (spec.garbageTableSeed) FillPseudoRandom(table.data(), table.size(), *spec.garbageTableSeed);
    if (spec.garbageLockMapSeed) FillPseudoRandom(lockMap.data(), lockMap.size(), *spec.garbageLockMapSeed);
    for (int slot : spec.clearSlots) {
        if (slot < 0 || slot >= static_cast<int>(kFileTableEntries)) return "slot out of range";
        std::memset(table.data() + slot * kDirEntryBytes, 0, kDirEntryBytes);
    }
    for (const TableEntrySpec& entry : spec.entries) {
        if (entry.slot < 0 || entry.slot >= static_cast<int>(kFileTableEntries)) return "slot out of range";
        uint8_t* raw = table.data() + entry.slot * kDirEntryBytes;
        std::memset(raw, 0, kDirEntryBytes);
        std::memset(raw, ' ', 11);
        std::memcpy(raw, entry.name.data(), std::min<std::size_t>(entry.name.size(), 11));
        raw[11] = entry.attribute;
        PutLE16(raw + 20, static_cast<uint16_t>(entry.firstCluster >> 16));
        PutLE16(raw + 26, static_cast<uint16_t>(entry.firstCluster & 0xFFFF));
        PutLE32(raw + 28, entry.size);
    }
    for (const auto& [pair, bytes] : spec.lockPairs) {
        if (pair < 0 || pair >= static_cast<int>(kLockMapBytes / 2)) return "lock pair out of range";
        lockMap[2 * pair] = bytes[0];
        lockMap[2 * pair + 1] = bytes[1];
    }
    if (!image.Write(tableAddress, table.data(), table.size()) || !image.Write(tableAddress + kLockMapOffset, lockMap.data(), lockMap.size()))
        return "cannot write the table";

    // Recordings' first sectors, in the order the card reader keeps entries.
    int written = 0;
    for (uint32_t slot = 0; slot < kFileTableEntries && written < spec.recordings; ++slot) {
        DirFileEntry entry;
        std::memcpy(entry.bytes.data(), table.data() + slot * kDirEntryBytes, kDirEntryBytes);
        const uint8_t attribute = entry.bytes[DirFileEntry::kAttributeOffset];
        if ((attribute & (kAttrDirectory | kAttrReservedHigh)) != 0 || (attribute & kAttrArchive) == 0) continue;
        const int64_t start = entry.ExtentStart(tableAddress);
        if (start < 0 || start + kSectorSize > spec.sectors * kSectorSize) continue;
        const auto sector = RecordingFirstSector(spec.recording, written);
        if (!image.Write(start, sector.data(), sector.size())) return "cannot write a recording";
        ++written;
    }

    if (spec.masterBootRecord) {
        uint8_t first[kSectorSize];
        if (!image.Read(0, first, kSectorSize)) return "cannot read sector 0";
        uint8_t mbr[kSectorSize] = {};
        // One FAT16 partition entry from sector 1 to the end of the recording partition's start.
        uint8_t* part = mbr + 0x1BE;
        part[4] = 0x06;
        PutLE32(part + 8, 1);
        PutLE32(part + 12, static_cast<uint32_t>(kRecordingPartitionSector - 1));
        PutLE16(mbr + boot::kSignature, boot::kSignatureValue);
        if (!image.Write(0, mbr, kSectorSize) || !image.Write(kSectorSize, first, kSectorSize))
            return "cannot write the master boot record";
    }
    uint8_t sector[kSectorSize];
    if (!spec.firstLabel.empty()) {
        const int64_t at = spec.masterBootRecord ? kSectorSize : 0;
        if (!image.Read(at, sector, kSectorSize)) return "cannot read the first boot record";
        std::memset(sector + boot::kLabel16, ' ', 11);
        std::memcpy(sector + boot::kLabel16, spec.firstLabel.data(), std::min<std::size_t>(spec.firstLabel.size(), 11));
        if (!image.Write(at, sector, kSectorSize)) return "cannot write the first boot record";
    }
    if (spec.recordingBytesPerSector != 512 || spec.breakRecordingSignature || spec.recordingFatSize) {
        if (!image.Read(VBR_START_ADDR, sector, kSectorSize)) return "cannot read the recording boot record";
        PutLE16(sector + boot::kBytesPerSector, spec.recordingBytesPerSector);
        if (spec.breakRecordingSignature) PutLE16(sector + boot::kSignature, 0x1234);
        if (spec.recordingFatSize) PutLE32(sector + boot::kFatSize32, *spec.recordingFatSize);
        if (!image.Write(VBR_START_ADDR, sector, kSectorSize)) return "cannot write the recording boot record";
    }
    std::memset(sector, 0, sizeof sector);
    if (spec.zeroSector0 && !image.Write(0, sector, kSectorSize)) return "cannot zero sector 0";
    if (spec.zeroRecordingBootRecord && !image.Write(VBR_START_ADDR, sector, kSectorSize))
        return "cannot zero the recording boot record";
    if (spec.truncateTo >= 0 && !image.Truncate(spec.truncateTo)) return "cannot truncate";
    return {};
}

}  // namespace qrn::recsim
