#pragma once
// The card volume reader: attaches to a recorder card, checks its boot records and label,
// loads the recording table and lock map, opens card files by name and watches for the card
// being pulled.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/GinThread.h"
#include "storage/DirFileEntry.h"
#include "storage/QDiskFileIO.h"

namespace qrn {

// One open card file and the mode it was opened with ('r' or 'w').
struct IO_LIST {
    QDiskFileIO* file = nullptr;
    char mode = 'r';
};

class QDiskSystem : public QDiskFileIO, public GinThread<QDiskSystem> {
public:
    using CardLostCallback = std::function<void(int)>;

    // Watchdog pacing: a probe every kWatchdogProbeEvery sleeps of kWatchdogSleepMs (1.6 s).
    static constexpr int kWatchdogSleepMs = 100;
    static constexpr int kWatchdogProbeEvery = 16;

    QDiskSystem();
    ~QDiskSystem() override;

    // Attaches the card whose drive text is given. 0, or -1 (not on the drive list), -2 (cannot
    // be opened), -8 (access denied), -3 (sector 0), -4 (boot records), -5 (not a recorder
    // card), -6 (table unusable).
    int Init(const std::string& driveText);
    bool IsOpen() override { return m_physicalDrive.load() != -1; }
    void CloseAll();

    int LoadMBR();
    int LoadVBR();
    bool IsYQDisk();
    uint32_t GetVBRSize() const;

    int LoadFileEntry();
    std::vector<DirFileEntry> GetFileEntries() const;
    int OpenFileByName(const std::string& name, QDiskFileIO* file, char mode);
    void RemoveOpenFile(QDiskFileIO* file);
    std::size_t OpenFileCount() const;

    void SetCardLostCallback(CardLostCallback callback);

    char FirstType() const { return m_firstType; }
    char RecordingType() const { return m_recordingType; }
    int PhysicalDrive() const { return m_physicalDrive.load(); }
    int PartitionNumber() const { return m_partition; }
    const std::string& DriveText() const { return m_driveText; }
    int64_t TableAddress() const { return m_tableAddress; }
    int64_t TotalSectors() const { return m_totalSectors; }
    const std::array<uint8_t, kSectorSize>& MBR() const { return m_mbr; }
    const std::array<uint8_t, kSectorSize>& FirstBootRecord() const { return m_firstBoot; }
    const std::array<uint8_t, kSectorSize>& RecordingBootRecord() const { return m_recordingBoot; }

protected:
    void Run(GinThreadTag<QDiskSystem>) override;

private:
    std::array<uint8_t, kSectorSize> m_mbr{};
    std::array<uint8_t, kSectorSize> m_firstBoot{};
    std::array<uint8_t, kSectorSize> m_recordingBoot{};
    char m_firstType = '0';
    char m_recordingType = '0';

    mutable std::mutex m_tableLock;       // guards m_entries and m_openFiles: card files are opened
    std::vector<DirFileEntry> m_entries;  // and closed from the reader, opener and job threads
    std::vector<IO_LIST> m_openFiles;

    // Read by the watchdog thread; written by the thread that attaches and detaches.
    std::atomic<int> m_physicalDrive{-1};
    int m_partition = 0;
    std::string m_driveText;
    int64_t m_tableAddress = 0;
    int64_t m_totalSectors = 0;

    std::mutex m_callbackLock;  // guards m_cardLost, set from the UI thread, called by the watchdog
    CardLostCallback m_cardLost;
};

}  // namespace qrn
