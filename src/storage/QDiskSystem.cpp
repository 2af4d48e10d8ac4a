/*
 * Attaches to a recorder card and serves the files listed in its recording table. Init finds the
 * drive, opens its raw device, then in this order reads sector 0 (LoadMBR), reads the boot records
 * of the first and recording partitions (LoadVBR), checks the label (IsYQDisk) and loads the table
 * and lock map (LoadFileEntry); only after all of these pass does it start the watchdog thread.
 * OpenFileByName binds a QDiskFileIO to one entry's extent and records it in m_openFiles, and
 * RemoveOpenFile and CloseAll take records out again. m_tableLock guards the table and the
 * open-file list across threads, and the atomic m_physicalDrive is what both IsOpen and the
 * watchdog read.
 */
#include "storage/QDiskSystem.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "base/LittleEndian.h"
#include "platform/BlockDevice.h"
#include "storage/BootRecord.h"
#include "storage/LookupDrive.h"
#include "storage/StorageTrace.h"

namespace qrn {

QDiskSystem::QDiskSystem() = default;

// The watchdog is stopped first, so that Run no longer reads members or calls m_cardLost while
// they are torn down. Each file that is still open is then told to forget the volume, so that its
// own Close or destructor does not call RemoveOpenFile on a reader that is gone.
QDiskSystem::~QDiskSystem() {
    GinThread<QDiskSystem>::StopAndWait();
    std::lock_guard<std::mutex> guard(m_tableLock);
    for (const IO_LIST& open : m_openFiles) open.file->ForgetVolume();
    m_openFiles.clear();
}

int QDiskSystem::Init(const std::string& driveText) {
    // Calling Init again detaches the previous card first: its open files lose their descriptors
    // and the watchdog stops.
    if (IsOpen()) CloseAll();

    int physical = -1, partition = 0;
    int64_t sectors = 0;
    // requireLargeCard is false, so a card of any size is accepted here.
    if (LookupDrive(driveText, false, &physical, &partition, &sectors) != 0) {
        STORAGE_TRACE("QDiskSystem::Init() - Open drive %s failed \n", driveText.c_str());
        return -1;
    }
    m_driveText = driveText;
    m_partition = partition;
    m_totalSectors = sectors;
    STORAGE_TRACE("QDiskSystem::Init() - Open drive %s , Physical ID %d , Partition ID %d \n",
                  driveText.c_str(), physical, partition);

    // Every failure after the open closes the device and clears m_physicalDrive, so IsOpen turns
    // false and OpenFileByName refuses.
    auto fail = [this](int code) {
        CloseDevice();
        m_physicalDrive.store(-1);
        return code;
    };
    // Drops any descriptor left over from earlier use of this object before the new open.
    CloseDevice();
    if (!OpenDevice(physical, kReadWrite)) {
        STORAGE_TRACE("QDiskSystem::Init() - Open Physical ID %d failed \n", physical);
        // A denied right gives -8; any other open failure gives -2.
        return fail(platform::IsAccessDenied(LastError()) ? -8 : -2);
    }
    // This is set before the checks because IsYQDisk tests IsOpen, which reads m_physicalDrive.
    m_physicalDrive.store(physical);
    if (LoadMBR() != 0) {
        STORAGE_TRACE("QDiskSystem::Init() - Load MBR failed \n");
        return fail(-3);
    }
    if (LoadVBR() != 0) {
        STORAGE_TRACE("QDiskSystem::Init() - Load VBR failed \n");
        return fail(-4);
    }
    if (!IsYQDisk()) {
        STORAGE_TRACE("QDiskSystem::Init() - Not YQ Disk Format \n");
        return fail(-5);
    }
    if (LoadFileEntry() != 0) {
        STORAGE_TRACE("QDiskSystem::Init() - Load file entry failed \n");
        return fail(-6);
    }
    // The watchdog starts only on a card that passed every check.
    GinThread<QDiskSystem>::Start();
    return 0;
}

int QDiskSystem::LoadMBR() {
    if (!IsDeviceOpen()) return -1;
    if (!SetDevicePointer64(0, kFromStart) || !ReadDevice(m_mbr.data(), kSectorSize)) {
        STORAGE_TRACE("QDiskSystem::LoadMBR() - Read MBR data failed \n");
        CloseDevice();
        return -1;
    }
    if (!HasBootSignature(m_mbr.data())) {
        STORAGE_TRACE("QDiskSystem::LoadMBR() - Signature !=0xAA55 \n");
        return -1;
    }
    return 0;
}

int QDiskSystem::LoadVBR() {
    // LoadVBR depends on LoadMBR having already filled m_mbr with a signed sector.
    if (!IsDeviceOpen() || !HasBootSignature(m_mbr.data())) return -1;
    // Sector 0 is read again into m_firstBoot because on a card without a partition table it is
    // itself the first boot record.
    if (!SetDevicePointer64(0, kFromStart) || !ReadDevice(m_firstBoot.data(), kSectorSize)) {
        STORAGE_TRACE("QDiskSystem::LoadVBR() - Read first partition failed 1\n");
        CloseDevice();
        return -1;
    }
    if (!HasBootSignature(m_firstBoot.data())) {
        STORAGE_TRACE("QDiskSystem::LoadVBR() - Signature != 0xAA55 \n");
        return -1;
    }
    // Sector 0 is a master boot record: the first partition's boot record is sector 1.
    if (GetLE32(m_firstBoot.data() + boot::kTotalSectors32) == 0) {
        // Addresses are in bytes, so kSectorSize is the start of sector 1.
        if (!SetDevicePointer64(kSectorSize, kFromStart) || !ReadDevice(m_firstBoot.data(), kSectorSize)) {
            STORAGE_TRACE("QDiskSystem::LoadVBR() - Read First Partition Failed 2\n");
            CloseDevice();
            return -1;
        }
    }

    // A record re-read from sector 1 has not had its signature checked yet, and firstSigned covers
    // that case.
    const bool firstSigned = HasBootSignature(m_firstBoot.data());
    switch (ClassifyBootRecord(m_firstBoot.data(), false)) {
        case FatKind::Fat12:
            if (!firstSigned) {
                STORAGE_TRACE("QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 1-1\n");
                return -1;
            }
            // FAT12 and FAT16 both record '1', the FAT32 family '3' and an unknown kind '0'.
            // IsYQDisk and GetVBRSize choose their offsets by these characters.
            m_firstType = '1';
            break;
        case FatKind::Fat16:
            if (!firstSigned) {
                STORAGE_TRACE("QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 1-2\n");
                return -1;
            }
            m_firstType = '1';
            break;
        case FatKind::Fat32Family:
            if (!firstSigned) {
                STORAGE_TRACE("QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 1-3\n");
                return -1;
            }
            m_firstType = '3';
            break;
        case FatKind::None:
            STORAGE_TRACE("QDiskSystem::LoadVBR() - Unknown File System Type 1\n");
            m_firstType = '0';
            return -1;
    }

    // The recording partition's boot record sits at the fixed byte address VBR_START_ADDR.
    // recordingSigned is the only signature check made on it.
    if (!SetDevicePointer64(VBR_START_ADDR, kFromStart) || !ReadDevice(m_recordingBoot.data(), kSectorSize)) {
        STORAGE_TRACE("QDiskSystem::LoadVBR() - Read Second Partition Failed \n");
        CloseDevice();
        return -1;
    }
    const bool recordingSigned = HasBootSignature(m_recordingBoot.data());
    switch (ClassifyBootRecord(m_recordingBoot.data(), true)) {
        case FatKind::Fat12:
            if (!recordingSigned) {
                STORAGE_TRACE("QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 2-1\n");
                return -1;
            }
            m_recordingType = '1';
            break;
        case FatKind::Fat16:
            if (!recordingSigned) {
                STORAGE_TRACE("QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 2-2\n");
                return -1;
            }
            m_recordingType = '1';
            break;
        case FatKind::Fat32Family:
            if (!recordingSigned) {
                STORAGE_TRACE("QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 2-3\n");
                return -1;
            }
            m_recordingType = '3';
            break;
        case FatKind::None:
            STORAGE_TRACE("QDiskSystem::LoadVBR() - Unknown File System Type 2\n");
            m_recordingType = '0';
            return -1;
    }
    return 0;
}

bool QDiskSystem::IsYQDisk() {
    if (!IsOpen()) return false;
    // The label lies at a different offset in a FAT32-family boot record than in a FAT12/16 one.
    const int labelOffset = m_firstType == '3' ? boot::kLabel32 : boot::kLabel16;
    return TagIs(m_firstBoot.data() + labelOffset, "YQFS", 4);
}

uint32_t QDiskSystem::GetVBRSize() const {
    // A result of 0 is treated by LoadFileEntry as a failure.
    return DataAreaOffset(m_recordingBoot.data(), m_recordingType == '1');
}

int QDiskSystem::LoadFileEntry() {
    {
        std::lock_guard<std::mutex> guard(m_tableLock);
        // Clearing the table first means a failed load leaves it empty, so OpenFileByName then
        // returns -1.
        m_entries.clear();
    }
    const uint32_t size = GetVBRSize();
    if (size == 0) {
        STORAGE_TRACE("QDiskSystem::LoadFileEntry() - Get VBR Size 0 \n");
        return -1;
    }
    const int64_t tableAddress = VBR_START_ADDR + size;
    // Kept because OpenFileByName passes it to ExtentStart as the base of each file's extent.
    m_tableAddress = tableAddress;
    std::vector<uint8_t> table(kFileTableBytes);
    if (!SetDevicePointer64(tableAddress, kFromStart) || !ReadDevice(table.data(), kFileTableBytes)) {
        STORAGE_TRACE("QDiskSystem::LoadFileEntry() - Read File Entry Failed \n");
        CloseDevice();
        return -1;
    }

    // An unreadable lock map leaves every recording unlocked (all pairs zero).
    std::array<uint8_t, kLockMapBytes> lockMap{};
    if (!SetDevicePointer64(tableAddress + kLockMapOffset, kFromStart) ||
        !ReadDevice(lockMap.data(), kLockMapBytes)) {
        STORAGE_TRACE("QDiskSystem::LoadFileEntry() - Read Lock Map Failed \n");
        lockMap.fill(0);
    }
    // The table is parsed outside the lock; only the swap at 534 holds it, so GetFileEntries
    // callers are never held up by device reads.
    std::vector<DirFileEntry> kept = KeptTableEntries(table.data(), lockMap.data());
    // The result of this rewind is not checked, so a failure here does not fail the load.
    SetDevicePointer64(0, kFromStart);
    std::lock_guard<std::mutex> guard(m_tableLock);
    m_entries = std::move(kept);
    return 0;
}

std::vector<DirFileEntry> QDiskSystem::GetFileEntries() const {
    std::lock_guard<std::mutex> guard(m_tableLock);
    // Returns a copy, so the caller can iterate over it without the lock.
    return m_entries;
}

int QDiskSystem::OpenFileByName(const std::string& name, QDiskFileIO* file, char mode) {
    // A detached reader opens nothing, although it keeps its table until the next load.
    if (file == nullptr || !IsOpen()) return -1;
    // A unique_lock is used because it is released around the device open at 564.
    std::unique_lock<std::mutex> guard(m_tableLock);
    if (m_entries.empty()) return -1;
    const DirFileEntry* match = nullptr;
    // Case-sensitive on at most 8 characters; the end of either text ends the comparison.
    const CatalogueNameMatcher matches(name);
    for (const DirFileEntry& entry : m_entries) {
        if (matches(entry)) {
            match = &entry;
            break;
        }
    }
    if (match == nullptr) return -1;
    // Start and size are copied here, before the lock may be dropped, because LoadFileEntry may
    // replace m_entries in the meantime.
    const int64_t start = match->ExtentStart(m_tableAddress);
    const uint32_t size = match->FileSize();
    // Card files share the reader's descriptor: one open device per card, positioned reads.
    if (const auto device = Descriptor()) {
        file->ShareDevice(device);
    } else {
        // Other threads are not kept waiting while the device opens.
        guard.unlock();
        if (!file->OpenDevice(m_physicalDrive.load(), kReadWrite)) return -1;
        guard.lock();
    }
    file->AttachFile(start, size);
    // Each successful open adds one record; QDiskFileIO::Open closes an open file first, so the
    // same file is never listed twice.
    m_openFiles.push_back(IO_LIST{file, mode});
    return 0;
}

// Removes the first record for the file only; a file that is not listed is ignored.
void QDiskSystem::RemoveOpenFile(QDiskFileIO* file) {
    std::lock_guard<std::mutex> guard(m_tableLock);
    for (auto it = m_openFiles.begin(); it != m_openFiles.end(); ++it) {
        if (it->file == file) {
            m_openFiles.erase(it);
            return;
        }
    }
}

std::size_t QDiskSystem::OpenFileCount() const {
    std::lock_guard<std::mutex> guard(m_tableLock);
    return m_openFiles.size();
}

void QDiskSystem::SetCardLostCallback(CardLostCallback callback) {
    std::lock_guard<std::mutex> guard(m_callbackLock);
    m_cardLost = std::move(callback);
}

// The list is swapped out under the lock and the devices are closed outside it. The files
// themselves stay alive, and their later Close finds no record to remove.
void QDiskSystem::CloseAll() {
    if (IsOpen()) {
        std::vector<IO_LIST> files;
        {
            std::lock_guard<std::mutex> guard(m_tableLock);
            files.swap(m_openFiles);
        }
        for (const IO_LIST& open : files) open.file->CloseDevice();
        m_physicalDrive.store(-1);
    }
    GinThread<QDiskSystem>::StopAndWait();
}

// Runs on the watchdog thread. It probes through its own QDiskFileIO, which has no volume and so
// never touches the open-file list. After a failed open or read, the callback is called once with
// 1 and the thread ends.
void QDiskSystem::Run(GinThreadTag<QDiskSystem>) {
    QDiskFileIO probe;
    std::array<uint8_t, kSectorSize> sector{};
    int sleeps = 0;
    while (!StopRequested()) {
        // A false result means a stop was requested during the sleep.
        if (!SleepUnlessStopped(std::chrono::milliseconds(kWatchdogSleepMs))) break;
        // Only every kWatchdogProbeEvery-th sleep probes: 16 × 100 ms, one probe about every 1.6
        // s.
        if (++sleeps % kWatchdogProbeEvery != 0) continue;
        const int physical = m_physicalDrive.load();
        // While detached, the drive number is -1 and no probe is made.
        if (physical == -1) continue;
        bool lost = !probe.OpenDevice(physical, kReadWrite);
        if (!lost)
            lost = !probe.SetDevicePointer64(0, kFromStart) || !probe.ReadDevice(sector.data(), kSectorSize);
        probe.CloseDevice();
        if (lost) {
            // The callback runs with m_callbackLock held, so it must not call SetCardLostCallback.
            std::lock_guard<std::mutex> guard(m_callbackLock);
            if (m_cardLost) m_cardLost(1);
            break;
        }
    }
    probe.CloseDevice();
}

}  // namespace qrn
