// The recorder's settings, the card password and the speed test: operations on a recorder
// card opened the same way, each closing it before it returns.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/StringTable.h"
#include "base/TextIds.h"
#include "maintenance/CDiskSystem.h"
#include "maintenance/MaintenanceTrace.h"
#include "maintenance/SettingsSector.h"
#include "platform/BlockDevice.h"
#include "platform/Cmd5Capi.h"
#include "storage/CardLayout.h"
#include "storage/LookupDrive.h"

namespace qrn {
namespace {

// Both speed tests move whole 64 KiB blocks: the read test covers 10 of them (640 KiB) and the
// write test covers 2000.
constexpr uint32_t kSpeedBlockBytes = 64 * 1024;
constexpr int kSpeedReadBlocks = 10;
constexpr int kSpeedWriteBlocks = 2000;  // 125 MiB
// Total bytes of the write test, 2000 × 65536 = 131072000. The count is widened to 64 bits before
// multiplying.
constexpr int64_t kSpeedWriteBytes = static_cast<int64_t>(kSpeedWriteBlocks) * kSpeedBlockBytes;

// True when all 32 digest bytes are zero. The callers treat that as a card without a password.
bool DigestIsClear(const uint8_t* sector) {
    return std::all_of(sector + settings::kDigest, sector + settings::kDigest + settings::kDigestBytes,
                       [](uint8_t b) { return b == 0; });
}

// The stored digest is the password's MD5 as text, or (older cards) the first 16 characters of
// the wide form's digest as UTF-16LE. An error text of the crypto layer matches nothing.
bool DigestMatches(const uint8_t* sector, const std::string& password) {
    const Cmd5Capi md5;
    const std::string digest = md5.GetMD5(password);
    // The text digest is compared only when the crypto layer returned a real digest.
    if (Cmd5Capi::IsDigest(digest) &&
        std::memcmp(sector + settings::kDigest, digest.data(), settings::kDigestBytes) == 0)
        return true;
    const std::string wide = md5.GetMD5Wide(password);
    if (!Cmd5Capi::IsDigest(wide)) return false;
    uint8_t wideBytes[settings::kDigestBytes] = {};
    // Builds the UTF-16LE form of the first 16 hex characters. Character i goes to byte 2i and
    // byte 2i+1 stays zero, so "a3…" becomes 'a',0,'3',0,… and fills all 32 bytes.
    for (int i = 0; i < settings::kDigestBytes / 2; ++i) wideBytes[2 * i] = static_cast<uint8_t>(wide[i]);
    return std::memcmp(sector + settings::kDigest, wideBytes, settings::kDigestBytes) == 0;
}

}  // namespace

// Returns milliseconds from the injected m_ticks clock when one is set. Otherwise it uses
// steady_clock, which never runs backwards, so differences taken by the speed test are never
// negative.
int64_t CDiskSystem::Ticks() const {
    if (m_ticks) return m_ticks();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CDiskSystem::FlushDevice() {
    // Does nothing when no descriptor is open.
    if (const auto descriptor = Descriptor()) ::fsync(descriptor->Fd());
}

bool CDiskSystem::OpenRecorderCard(const std::string& driveText, bool forWriting, int64_t* totalSectors,
                                   int64_t* settingsAddress) {
    // Reset on every call so the flag reports only the outcome of this open.
    m_noRecorderLayout = false;
    int physical = -1, partition = 0;
    if (LookupDrive(driveText, true, &physical, &partition, totalSectors) != 0) return false;
    // Releases any device left open by an earlier call before the new one is opened.
    CloseDevice();
    if (!OpenDevice(physical, forWriting ? kReadWrite : kGenericRead)) return false;
    // Only a writer asks for the volume to be held dismounted; for a reader, the short-circuit
    // skips the call.
    if (CStoReader volume; forWriting && !HoldVolumeDismounted(driveText, physical, volume)) {
        CloseDevice();
        return false;
    }
    const uint32_t dataBytes = BuildFileTable(*totalSectors, false);
    if (dataBytes == 0) {
        // Without the recorder's layout there is no settings sector to write.
        m_noRecorderLayout = IsDeviceOpen();
        MAINTENANCE_TRACE("CDiskSystem::OpenRecorderCard() - no recording partition on %s\n",
                          driveText.c_str());
        CloseDevice();
        return false;
    }
    *settingsAddress = VBR_START_ADDR + dataBytes + kSettingsOffset;
    return true;
}

bool CDiskSystem::OpenSettingsSector(const std::string& driveText, uint8_t* sector, int64_t* address) {
    int64_t totalSectors = 0;
    // Always opens for writing, because callers write the sector back through the same open
    // device. On success the device stays open.
    if (!OpenRecorderCard(driveText, true, &totalSectors, address)) return false;
    if (ReadAtAddress(*address, sector, kSectorSize)) return true;
    CloseDevice();
    return false;
}

int CDiskSystem::SetDeviceSettings(const std::string& driveText, int resolution, int frameRate, int tvOut,
                                   int microphone, int x, int y, int z) {
    // All three sensitivities are checked before the card is opened, so a bad value returns -1
    // without touching it.
    for (int axis : {x, y, z}) {
        if (axis < settings::kGSensorMin || axis > settings::kGSensorMax) {
            MAINTENANCE_TRACE("CDiskSystem::SetDeviceSettings() - G-sensor sensitivity %d out of range\n",
                              axis);
            return -1;
        }
    }
    int64_t address = 0;
    uint8_t sector[kSectorSize];
    if (!OpenSettingsSector(driveText, sector, &address)) return -1;
    std::memset(sector + settings::kReservedFirst, 0, settings::kReservedBytes);
    sector[settings::kTvOut] = tvOut != 0 ? 1 : 0;
    // Resolution and frame rate are stored inverted from the argument: 0 stores 1 and any other
    // value stores 0. TV out and microphone store 1 for any non-zero argument.
    sector[settings::kResolution] = resolution == 0 ? 1 : 0;
    sector[settings::kFrameRate] = frameRate == 0 ? 1 : 0;
    sector[settings::kMicrophoneOff] = microphone != 0 ? 1 : 0;
    sector[settings::kGSensorX] = static_cast<uint8_t>(x);
    sector[settings::kGSensorY] = static_cast<uint8_t>(y);
    sector[settings::kGSensorZ] = static_cast<uint8_t>(z);
    sector[settings::kDevicePresent] = settings::kPresentMark;
    const bool written = WriteAtAddress(address, sector, kSectorSize);
    // Flushed before closing so the sector reaches the card before 0 is returned.
    if (written) FlushDevice();
    CloseDevice();
    return written ? 0 : -1;
}

int CDiskSystem::SetTimeZone(const std::string& driveText, int8_t hours) {
    int64_t address = 0;
    uint8_t sector[kSectorSize];
    if (!OpenSettingsSector(driveText, sector, &address)) return -1;
    bool written = true;
    // Writes only when the mark is missing or the stored hour differs, so an unchanged zone
    // returns 0 without a write. The byte is read back as signed, so -5 stored as 0xFB compares
    // equal to -5.
    if (sector[settings::kTimeZonePresent] != settings::kPresentMark ||
        static_cast<int8_t>(sector[settings::kTimeZone]) != hours) {
        sector[settings::kTimeZonePresent] = settings::kPresentMark;
        sector[settings::kTimeZone] = static_cast<uint8_t>(hours);
        written = WriteAtAddress(address, sector, kSectorSize);
        if (written) FlushDevice();
    }
    CloseDevice();
    return written ? 0 : -1;
}

int CDiskSystem::ReadSettingsSector(const std::string& driveText, uint8_t* sector) {
    int64_t totalSectors = 0, address = 0;
    // Opened for reading only, so no volume is held dismounted.
    if (!OpenRecorderCard(driveText, false, &totalSectors, &address)) return -1;
    const bool read = ReadAtAddress(address, sector, kSectorSize);
    CloseDevice();
    return read ? 0 : -1;
}

int CDiskSystem::CheckPassword(const std::string& driveText, const std::string& password) {
    int physical = -1, partition = 0;
    int64_t totalSectors = 0;
    const int lookup = LookupDrive(driveText, true, &physical, &partition, &totalSectors);
    // A failed lookup returns its own code unchanged.
    if (lookup != 0) return lookup;
    CloseDevice();
    // Opened with kWriteAccessCheckOnly. A refused open gives -13 when the error means missing
    // rights, otherwise -1.
    if (!OpenDevice(physical, kReadWrite | kWriteAccessCheckOnly))
        return platform::IsAccessDenied(LastError()) ? -13 : -1;
    // A card without the recorder's layout gives offset 0: the sector at 0x8002400 is compared
    // all the same, and the card reader refuses such a card afterwards.
    const uint32_t dataBytes = BuildFileTable(totalSectors, false);
    uint8_t sector[kSectorSize];
    const bool read = ReadAtAddress(VBR_START_ADDR + dataBytes + kSettingsOffset, sector, kSectorSize);
    CloseDevice();
    if (!read) return -1;
    // A clear digest accepts any password. Otherwise the result is 0 on a match and -4 on a
    // mismatch.
    return DigestIsClear(sector) || DigestMatches(sector, password) ? 0 : -4;
}

int CDiskSystem::ChangePassword(const std::string& driveText, const std::string& oldPassword,
                                const std::string& newPassword) {
    int64_t address = 0;
    uint8_t sector[kSectorSize];
    if (!OpenSettingsSector(driveText, sector, &address)) return -1;
    // An empty old password passes when the digest is clear or holds the empty string's MD5;
    // failing that gives -2. A non-empty one must match the stored digest, so a card with a clear
    // digest refuses it with -3.
    if (oldPassword.empty() ? !(DigestIsClear(sector) || DigestMatches(sector, oldPassword))
                            : !DigestMatches(sector, oldPassword)) {
        CloseDevice();
        return oldPassword.empty() ? -2 : -3;
    }
    if (newPassword.empty()) {
        // An empty new password clears the digest, which CheckPassword then treats as no password.
        std::memset(sector + settings::kDigest, 0, settings::kDigestBytes);
    } else {
        const std::string digest = Cmd5Capi().GetMD5(newPassword);
        // An error text stored as the digest would lock the card for good: keep the old one.
        if (!Cmd5Capi::IsDigest(digest)) {
            MAINTENANCE_TRACE("CDiskSystem::ChangePassword() - %s\n", digest.c_str());
            CloseDevice();
            return -1;
        }
        // Only the 32 hex characters are replaced; the rest of the sector is written back as it
        // was read.
        std::memcpy(sector + settings::kDigest, digest.data(), settings::kDigestBytes);
    }
    const bool written = WriteAtAddress(address, sector, kSectorSize);
    if (written) FlushDevice();
    CloseDevice();
    return written ? 0 : -1;
}

int CDiskSystem::SpeedTest(const std::string& driveText, const Progress& progress, SpeedTestResult* result) {
    int64_t totalSectors = 0, address = 0;
    // Opened for writing, so the volume is held dismounted for the whole test.
    if (!OpenRecorderCard(driveText, true, &totalSectors, &address)) return -1;
    // Every failure after the open closes the device and returns -1.
    const auto fail = [this] {
        CloseDevice();
        return -1;
    };
    // Byte offset where both tests start: (totalSectors − kRecordingPartitionSector) sectors,
    // times kSectorSize.
    const int64_t start = (totalSectors - kRecordingPartitionSector) * kSectorSize;
    std::vector<uint8_t> block(kSpeedBlockBytes);
    const auto descriptor = Descriptor();
    if (!descriptor) return fail();

    // The read is timed from the card, not from what the page cache holds of it.
    ::fdatasync(descriptor->Fd());
    ::posix_fadvise(descriptor->Fd(), start, static_cast<off_t>(kSpeedReadBlocks) * kSpeedBlockBytes,
                    POSIX_FADV_DONTNEED);
    int64_t began = Ticks();
    if (!SetDevicePointer64(start, kFromStart)) return fail();
    for (int i = 0; i < kSpeedReadBlocks; ++i)
        if (!ReadDevice(block.data(), kSpeedBlockBytes)) return fail();
    // A clock too coarse to see the read counts it as one millisecond.
    const int64_t readMs = std::max<int64_t>(Ticks() - began, 1);
    // The read covers 64 × kSpeedReadBlocks KiB, scaled to one second. For example, a 20 ms read
    // gives 1000 / 20 × 640 = 32000 KiB per second.
    const int readSpeed = static_cast<int>(1000.0 / static_cast<double>(readMs) * 64 * kSpeedReadBlocks);

    began = Ticks();
    int64_t at = start;
    for (int j = 0; j < kSpeedWriteBlocks; ++j) {
        // Each block is read and then written back unchanged, so the card's data stays as it was.
        // The timed span covers both transfers.
        if (!ReadAtAddress(at, block.data(), kSpeedBlockBytes) ||
            !WriteAtAddress(at, block.data(), kSpeedBlockBytes))
            return fail();
        // Reports 1 to 100: j = 0 gives 1, and j = 1999 gives 1999 / 20 + 1 = 100.
        if (progress) progress(j / 20 + 1);
        at += kSpeedBlockBytes;
    }
    uint8_t first[kSectorSize];
    // Sector 0 is also read and written back unchanged inside the timed span.
    if (!ReadAtAddress(0, first, kSectorSize) || !WriteAtAddress(0, first, kSectorSize)) return fail();
    // The written data reaches the card inside the timed span.
    if (::fdatasync(descriptor->Fd()) != 0 && errno != EINVAL) {
        SetLastError(errno);
        return fail();
    }
    const int64_t writeMs = std::max<int64_t>(Ticks() - began, 1);
    CloseDevice();
    if (result != nullptr) {
        result->readSpeed = readSpeed;
        // Bytes per millisecond, which equals thousands of bytes per second. For example,
        // 131072000 bytes in 10000 ms gives 13107.
        result->writeSpeed = static_cast<int>(kSpeedWriteBytes / writeMs);
    }
    return 0;
}

std::string CDiskSystem::SpeedTestText(const SpeedTestResult& result, uint16_t language) {
    // Both labels are fetched in the caller's language and passed with the two speeds into the
    // kTextSpeedResult format.
    const std::string read(StringTable::Text(kTextReadSpeed, language));
    const std::string write(StringTable::Text(kTextWriteSpeed, language));
    return StringTable::Format(kTextSpeedResult, language, read.c_str(), result.readSpeed, write.c_str(),
                               result.writeSpeed);
}

}  // namespace qrn
