#pragma once
// Card maintenance: formatting a card for the recorder and returning it to one plain FAT32
// volume; the recorder's settings, the card password, firmware upload and the speed test.
// Every write goes to the card's own drive of the drive list through CStoReader.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/CStoReader.h"

namespace qrn {

struct CardGeometry {
    uint16_t cylinders = 0;
    uint8_t heads = 0;
    uint8_t sectorsPerTrack = 0;
};

struct SpeedTestResult {
    int readSpeed = 0;   // KiB per second
    int writeSpeed = 0;  // bytes per millisecond
};

class CDiskSystem : public CStoReader {
public:
    using Progress = std::function<void(int percent)>;
    // Millisecond tick count; the steady clock unless a test sets its own.
    using TickSource = std::function<int64_t()>;
    enum VolumeKind { kWholeCard = 1, kRecordingPartition = 2 };

    // Firmware images the toolbox accepts, in bytes.
    static constexpr uint32_t kFirmwareMinBytes = 0xA0000;
    static constexpr uint32_t kFirmwareMaxBytes = 0x7FFE00;
    static constexpr uint32_t kFirmwareBlockBytes = 102400;

    // Formats the card for the recorder. *resultCode: 0, -8 for a card of 2 GiB or less, -1
    // otherwise.
    bool FormatCard(const std::string& driveText, const uint8_t* templateBytes, std::size_t templateSize,
                    const Progress& progress, int* resultCode);
    // Writes one FAT32 volume "NO NAME" over the whole card (no size rule).
    bool RemoveCardFormat(const std::string& driveText, const Progress& progress);

    // The recorder's layout on the open device: template, recording partition, file table,
    // first sectors, settings sector and erased firmware slots. Every write is checked.
    bool WriteRecorderLayout(int64_t totalSectors, const uint8_t* templateBytes, std::size_t templateSize,
                             const Progress& progress);
    bool BuildFat32Volume(int64_t totalSectors, int kind, const Progress& progress);
    // Data offset of the recording partition in bytes from 0x8000000, 0 on failure. With
    // build, the preallocated files' entries and FAT chains are written too.
    uint32_t BuildFileTable(int64_t totalSectors, bool build);

    static bool ChooseGeometry(int64_t sectors, CardGeometry* geometry);
    static int GetTimeZoneHours();

    // The recorder's settings in the settings sector. Choices are the toolbox's list positions:
    // resolution 0 "720P" 1 "VGA", frame rate 0 "30" 1 "15", TV out 0 "NTSC" 1 "PAL",
    // microphone 0 "On" 1 "Off"; x, y, z the G-sensor sensitivities 1 to 20. 0, or -1.
    int SetDeviceSettings(const std::string& driveText, int resolution, int frameRate, int tvOut,
                          int microphone, int x, int y, int z);
    // 0 (nothing written when the card already holds these hours), or -1.
    int SetTimeZone(const std::string& driveText, int8_t hours);
    // 0 accepted; -1 not found or unreadable, -4 wrong password, -8 card of 2 GiB or less,
    // -13 no right to open the card.
    int CheckPassword(const std::string& driveText, const std::string& password);
    // 0; -1 the card cannot be opened (or no digest can be made), -2 the card has a password
    // and the old one is empty, -3 the old password is wrong. An empty new password clears it.
    int ChangePassword(const std::string& driveText, const std::string& oldPassword,
                       const std::string& newPassword);
    // The settings sector as the card holds it, read without dismounting anything. 0, or -1.
    int ReadSettingsSector(const std::string& driveText, uint8_t* sector);

    // Sum of the 16-bit little-endian words of a firmware file (part 0) or of its bytes
    // 0x1000 to 0x9FFFF (part 1); 0 for a file of unacceptable length or one that cannot be read.
    static uint32_t FirmwareChecksum(const std::string& path, int part);
    // The firmware file padded with zeros to whole sectors; false when it cannot be read or
    // its length is unacceptable.
    static bool ReadFirmwareImage(const std::string& path, std::vector<uint8_t>* image);
    // Writes the image (whole sectors, `length` bytes) into a firmware slot: slot 1 or 2 as the
    // image says, or 120 / 125 MiB by `slotOverrideMiB`. 0; -1 the card cannot be opened or
    // written, -5 not a valid image (or one that would reach the recording partition), -6 no
    // memory, -7 not a recorder card.
    int UploadFirmware(const std::string& driveText, const std::vector<uint8_t>& image, uint32_t length,
                       uint32_t fullChecksum, uint32_t partialChecksum, int slotOverrideMiB);

    // Reads and writes back the 128 MiB before the card's end and measures both speeds; the
    // card's content is unchanged. Progress runs from 1 to 100. 0, or -1.
    int SpeedTest(const std::string& driveText, const Progress& progress, SpeedTestResult* result);
    // "Read speed :N kB/sec  Write speed :M kB/sec" in `language` (StringTable)
    static std::string SpeedTestText(const SpeedTestResult& result, uint16_t language);
    void SetTickSource(TickSource ticks) { m_ticks = std::move(ticks); }

    // Whether the last settings, password or speed operation found no recorder layout on the
    // card (it then gave -1 without writing).
    bool FoundNoRecorderLayout() const { return m_noRecorderLayout; }
    // The number of recording files the last table build laid out.
    uint32_t FileCount() const { return m_fileCount; }

protected:
    // Every write of the format, the format removal, the settings and the firmware goes
    // through here.
    virtual bool WriteAtAddress(int64_t address, const void* data, uint32_t count);

private:
    bool ReadAtAddress(int64_t address, void* data, uint32_t count);
    // Unmounts the file systems of a card device, so nothing caches what is about to change.
    static void DismountVolume(int physicalDrive);
    // Opens the card's volume into `volume`, which the caller keeps open for as long as the
    // card must stay unmounted, then dismounts the card; false, with the volume's error kept,
    // when the volume cannot be opened.
    bool HoldVolumeDismounted(const std::string& driveText, int physicalDrive, CStoReader& volume);
    // What was written reaches the card before the operation reports success.
    void FlushDevice();
    // Opens the card for writing and reads its settings sector; false (closed) on failure.
    bool OpenSettingsSector(const std::string& driveText, uint8_t* sector, int64_t* address);
    // Opens the card for the settings, password and speed operations: the large-card lookup,
    // the device (for writing: read-write, with the volume dismounted), the recording
    // partition's data offset. False, with the device closed and nothing written, when a step
    // fails.
    bool OpenRecorderCard(const std::string& driveText, bool forWriting, int64_t* totalSectors,
                          int64_t* settingsAddress);
    int64_t Ticks() const;

    uint32_t m_fileCount = 0;
    uint32_t m_dataOffset = 0;  // sectors
    CardGeometry m_geometry;
    bool m_noRecorderLayout = false;
    TickSource m_ticks;
};

}  // namespace qrn
