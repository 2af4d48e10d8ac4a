/*
 * Builds a test card image in stages on one file. It first makes a sparse, all-zero file of the
 * requested size and registers it as a drive so the formatter can lay out the recorder's
 * partitions. It then reopens the file through ImageFile to edit the recording partition's file
 * table and lock map, and writes whole recordings and an optional GPS log into table entries. Boot
 * record changes, zeroing and truncation come last. Each step returns a message on failure and
 * leaves the image as far as it got, and an empty string means success. Later edits, such as
 * zeroing sector 0, overwrite earlier ones.
 */
#include "CardImageBuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "base/LittleEndian.h"
#include "container/sidedata/GpsLog.h"
#include "maintenance/CDiskSystem.h"
#include "maintenance/FirstPartitionTemplate.h"
#include "platform/DriveList.h"
#include "storage/BootRecord.h"
#include "storage/CardLayout.h"
#include "storage/DirFileEntry.h"

namespace qrn::recsim {
namespace {

// Owns one read-write descriptor on the image for the direct edits after formatting, and closes it
// on destruction; a failed open leaves m_fd negative, which IsOpen reports.
class ImageFile {
public:
    explicit ImageFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~ImageFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }
    // Positioned read at an absolute byte offset; a short read counts as failure, the same as an
    // error.
    bool Read(int64_t at, void* data, std::size_t size) {
        return ::pread(m_fd, data, size, at) == static_cast<ssize_t>(size);
    }
    bool Write(int64_t at, const void* data, std::size_t size) {
        return ::pwrite(m_fd, data, size, at) == static_cast<ssize_t>(size);
    }
    // Sets the file length to exactly `size` bytes, cutting or extending it.
    bool Truncate(int64_t size) { return ::ftruncate(m_fd, size) == 0; }
    // Exposes the raw descriptor so RecordingWriter writes recordings through the same open file.
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// The same seed always gives the same bytes, so a garbage-table case can be reproduced; each byte
// is the low 8 bits of one Mersenne Twister output.
void FillPseudoRandom(uint8_t* data, std::size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(generator());
}

}  // namespace

std::string BuildCardImage(const std::string& path, const CardImageSpec& spec) {
    // Zero or negative sizes are rejected before any file is touched.
    if (spec.sectors <= 0) return "the card needs a size";
    {
        // O_TRUNC empties an existing file and ftruncate then extends it, so the whole image reads
        // as zeros and stays sparse; the descriptor is closed before the formatter opens the same
        // path.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return "cannot create " + path;
        const bool sized = ::ftruncate(fd, spec.sectors * kSectorSize) == 0;
        ::close(fd);
        if (!sized) return "cannot size " + path;
    }
    // An unformatted card stops here as an all-zero file of the right length.
    if (spec.unformatted) return {};

    // Lay the card out through the formatter itself, whatever the card's size.
    std::string error;
    // The formatter works on drive numbers, so the image is registered as a drive first; a
    // negative number means registration failed and `error` holds why.
    const int number = platform::DriveList::Instance().AddImage(path, &error);
    if (number < 0) return error;
    {
        // The formatter lives only in this block, so it is destroyed before the image is reopened
        // for direct edits.
        CDiskSystem formatter;
        if (!formatter.OpenDevice(number, RawDevice::kReadWrite)) return "cannot open " + path;
        const std::vector<uint8_t> firstPartition = FirstPartitionTemplate();
        // Writes the layout for the given sector count, with the first partition's contents taken
        // from the template; a size the formatter cannot handle makes this fail.
        if (!formatter.WriteRecorderLayout(spec.sectors, firstPartition.data(), firstPartition.size(), {}))
            return "the formatter could not lay the card out (size out of range?)";
    }

    ImageFile image(path);
    if (!image.IsOpen()) return "cannot reopen " + path;
    uint8_t recordingBoot[kSectorSize];
    if (!image.Read(VBR_START_ADDR, recordingBoot, kSectorSize))
        return "cannot read the recording boot record";
    // The file table sits at the start of the recording partition's data area, which comes after
    // the reserved sectors and every FAT copy, all counted in kSectorSize units from the boot
    // record. For example, 32 reserved sectors and 2 FATs of 1000 sectors put it 2032 sectors past
    // VBR_START_ADDR.
    const int64_t tableAddress = VBR_START_ADDR + (GetLE16(recordingBoot + boot::kReservedSectors) +
                                                   static_cast<int64_t>(recordingBoot[boot::kNumberOfFats]) *
                                                       GetLE32(recordingBoot + boot::kFatSize32)) *
                                                      kSectorSize;

    std::vector<uint8_t> table(kFileTableBytes);
    std::vector<uint8_t> lockMap(kLockMapBytes);
    // Table and lock map are read whole, edited in memory, and written back together before any
    // recording is written, so the recordings see the final table.
    if (!image.Read(tableAddress, table.data(), table.size()) ||
        !image.Read(tableAddress + kLockMapOffset, lockMap.data(), lockMap.size()))
        return "cannot read the table";
    // Edits apply in a fixed order (garbage fill, cleared slots, explicit entries, lock pairs), so
    // an explicit entry overrides garbage or clearing in its slot.
    if (spec.garbageTableSeed) FillPseudoRandom(table.data(), table.size(), *spec.garbageTableSeed);
    if (spec.garbageLockMapSeed) FillPseudoRandom(lockMap.data(), lockMap.size(), *spec.garbageLockMapSeed);
    for (int slot : spec.clearSlots) {
        if (slot < 0 || slot >= static_cast<int>(kFileTableEntries)) return "slot out of range";
        std::memset(table.data() + slot * kDirEntryBytes, 0, kDirEntryBytes);
    }
    for (const TableEntrySpec& entry : spec.entries) {
        if (entry.slot < 0 || entry.slot >= static_cast<int>(kFileTableEntries)) return "slot out of range";
        uint8_t* raw = table.data() + entry.slot * kDirEntryBytes;
        // Each entry is rebuilt from zero in FAT short-entry layout. That is 11 blank-padded name
        // bytes with longer names cut, the attribute at 11, the cluster split into a high half at
        // 20 and a low half at 26, and the size at 28. For example, firstCluster 0x12345 stores
        // 0x0001 and 0x2345.
        std::memset(raw, 0, kDirEntryBytes);
        std::memset(raw, ' ', 11);
        std::memcpy(raw, entry.name.data(), std::min<std::size_t>(entry.name.size(), 11));
        raw[11] = entry.attribute;
        PutLE16(raw + 20, static_cast<uint16_t>(entry.firstCluster >> 16));
        PutLE16(raw + 26, static_cast<uint16_t>(entry.firstCluster & 0xFFFF));
        PutLE32(raw + 28, entry.size);
    }
    for (const auto& [pair, bytes] : spec.lockPairs) {
        // Pair i covers lock map bytes 2i and 2i+1, so valid pairs run from 0 to kLockMapBytes/2 -
        // 1.
        if (pair < 0 || pair >= static_cast<int>(kLockMapBytes / 2)) return "lock pair out of range";
        lockMap[2 * pair] = bytes[0];
        lockMap[2 * pair + 1] = bytes[1];
    }
    // Entries that can hold a recording, in the order the card reader keeps them.
    const int64_t cardBytes = spec.sectors * kSectorSize;
    std::vector<uint32_t> usable;
    for (uint32_t slot = 0; slot < kFileTableEntries; ++slot) {
        DirFileEntry entry;
        std::memcpy(entry.bytes.data(), table.data() + slot * kDirEntryBytes, kDirEntryBytes);
        const uint8_t attribute = entry.bytes[DirFileEntry::kAttributeOffset];
        // Only archive-flagged entries without the directory or reserved-high bits count, and only
        // if their extent starts on the card with at least one whole sector before its end.
        if ((attribute & (kAttrDirectory | kAttrReservedHigh)) != 0 || (attribute & kAttrArchive) == 0)
            continue;
        const int64_t start = entry.ExtentStart(tableAddress);
        if (start < 0 || start + kSectorSize > cardBytes) continue;
        usable.push_back(slot);
    }
    std::optional<uint32_t> logSlot;
    if (spec.gpsLog) {
        // The log takes the last usable entry and needs one beyond those the recordings take. With
        // 3 recordings, at least 4 usable entries are required, and a negative count is treated as
        // 0.
        if (usable.size() <= static_cast<std::size_t>(std::max(spec.recordings, 0)))
            return "no table entry is left for the GPS log";
        logSlot = usable.back();
        usable.pop_back();
        // Only the 11 name bytes change; attribute, cluster and size stay as the table had them.
        std::memcpy(table.data() + *logSlot * kDirEntryBytes, kGpsLogName, 11);
    }
    // The recording count is clamped to 0..usable.size(), so asking for more than the table holds
    // writes fewer, without an error.
    const int recordings = std::min(std::max(spec.recordings, 0), static_cast<int>(usable.size()));
    // Damage that changes anything must name a recording that will be written; the message reports
    // numbers one-based.
    for (const auto& [number, damage] : spec.damage)
        if (damage.Any() && (number < 0 || number >= recordings))
            return "damage asked for recording " + std::to_string(number + 1) + ", but the card gets " +
                   std::to_string(recordings);
    if (!image.Write(tableAddress, table.data(), table.size()) ||
        !image.Write(tableAddress + kLockMapOffset, lockMap.data(), lockMap.size()))
        return "cannot write the table";

    SideDataMaker drive;
    // One writer and one SideDataMaker serve every recording; each recording's summary is kept for
    // the GPS log.
    RecordingWriter writer(spec.recording, &drive);
    std::vector<RecordingSummary> summaries;
    for (int number = 0; number < recordings; ++number) {
        DirFileEntry entry;
        std::memcpy(entry.bytes.data(), table.data() + usable[number] * kDirEntryBytes, kDirEntryBytes);
        const auto found = spec.damage.find(number);
        // Recordings without a damage entry get a default RecordingDamage.
        const RecordingDamage damage = found == spec.damage.end() ? RecordingDamage{} : found->second;
        RecordingSummary summary;
        // Recording `number` goes into usable[number], in table order, written through the
        // descriptor ImageFile holds.
        const std::string error = writer.WriteCard(image.Fd(), entry.ExtentStart(tableAddress), cardBytes,
                                                   number, damage, &summary);
        if (!error.empty()) return "recording " + std::to_string(number) + ": " + error;
        summaries.push_back(std::move(summary));
    }

    if (logSlot) {
        // One segment per group of recordings (one drive), every fix the recorder had.
        std::vector<uint8_t> records;
        for (const RecordingSummary& summary : summaries)
            for (GpsFix fix : summary.sideData.fixes) {
                // Fixes with status 'V' are left out; each kept fix is stamped with its
                // recording's groupKey as its index.
                if (fix.status == 'V') continue;
                fix.index = summary.groupKey;
                const auto record = WriteGpsRecord(fix);
                records.insert(records.end(), record.begin(), record.end());
            }
        uint8_t head[kSectorSize] = {};
        std::memcpy(head, "GPSL", 4);
        // The head's byte count is the unpadded record length; the records are then zero-padded to
        // whole sectors, so 700 bytes with 512-byte sectors become 1024.
        PutLE32(head + GpsLog::kByteCountOffset, static_cast<uint32_t>(records.size()));
        records.resize((records.size() + kSectorSize - 1) / kSectorSize * kSectorSize);
        DirFileEntry entry;
        std::memcpy(entry.bytes.data(), table.data() + *logSlot * kDirEntryBytes, kDirEntryBytes);
        const int64_t start = entry.ExtentStart(tableAddress);
        // The fit check uses the padded records placed kFirstRecordOffset after the entry's extent
        // start.
        if (start + static_cast<int64_t>(GpsLog::kFirstRecordOffset + records.size()) > cardBytes)
            return "the GPS log does not fit on the card";
        const int64_t recordsAt = start + static_cast<int64_t>(GpsLog::kFirstRecordOffset);
        if (!image.Write(start, head, kSectorSize) || !image.Write(recordsAt, records.data(), records.size()))
            return "cannot write the GPS log";
    }

    if (spec.masterBootRecord) {
        // The formatted sector 0 is kept and moved to sector 1, and a new partition table is
        // written at sector 0.
        uint8_t first[kSectorSize];
        if (!image.Read(0, first, kSectorSize)) return "cannot read sector 0";
        uint8_t mbr[kSectorSize] = {};
        // One FAT16 partition entry from sector 1 to the end of the recording partition's start.
        uint8_t* part = mbr + 0x1BE;
        // MBR layout: first entry at 0x1BE, type byte at +4, starting sector at +8 and sector
        // count at +12; a count of kRecordingPartitionSector - 1 starting at 1 stops just before
        // sector kRecordingPartitionSector.
        part[4] = 0x06;
        PutLE32(part + 8, 1);
        PutLE32(part + 12, static_cast<uint32_t>(kRecordingPartitionSector - 1));
        PutLE16(mbr + boot::kSignature, boot::kSignatureValue);
        if (!image.Write(0, mbr, kSectorSize) || !image.Write(kSectorSize, first, kSectorSize))
            return "cannot write the master boot record";
    }
    uint8_t sector[kSectorSize];
    if (!spec.firstLabel.empty()) {
        // With a partition table, the first boot record now lives in sector 1.
        const int64_t at = spec.masterBootRecord ? kSectorSize : 0;
        if (!image.Read(at, sector, kSectorSize)) return "cannot read the first boot record";
        std::memset(sector + boot::kLabel16, ' ', 11);
        std::memcpy(sector + boot::kLabel16, spec.firstLabel.data(),
                    std::min<std::size_t>(spec.firstLabel.size(), 11));
        if (!image.Write(at, sector, kSectorSize)) return "cannot write the first boot record";
    }
    // The bytes-per-sector field is written whenever this block runs, so it is set from
    // recordingBytesPerSector even when only the signature or FAT size is asked for.
    if (spec.recordingBytesPerSector != 512 || spec.breakRecordingSignature || spec.recordingFatSize) {
        if (!image.Read(VBR_START_ADDR, sector, kSectorSize)) return "cannot read the recording boot record";
        PutLE16(sector + boot::kBytesPerSector, spec.recordingBytesPerSector);
        if (spec.breakRecordingSignature) PutLE16(sector + boot::kSignature, 0x1234);
        if (spec.recordingFatSize) PutLE32(sector + boot::kFatSize32, *spec.recordingFatSize);
        if (!image.Write(VBR_START_ADDR, sector, kSectorSize))
            return "cannot write the recording boot record";
    }
    // The cleared buffer serves both zeroing steps; they run after every other boot record edit,
    // so they override the label and field changes.
    std::memset(sector, 0, sizeof sector);
    if (spec.zeroSector0 && !image.Write(0, sector, kSectorSize)) return "cannot zero sector 0";
    if (spec.zeroRecordingBootRecord && !image.Write(VBR_START_ADDR, sector, kSectorSize))
        return "cannot zero the recording boot record";
    // Truncation comes last and may cut off anything written above; a negative value leaves the
    // size as it is.
    if (spec.truncateTo >= 0 && !image.Truncate(spec.truncateTo)) return "cannot truncate";
    return {};
}

}  // namespace qrn::recsim
