#pragma once
// One recording of the catalogue: the 32 bytes in which the recorder describes it (its header
// block's FileEntry, header byte 4 + k at byte k, with the catalogue's own values in a few
// bytes) and the path and size by which the playlist names it.
#include <array>
#include <cstdint>
#include <string>

#include "base/LittleEndian.h"
#include "catalogue/ListFileInfo.h"
#include "storage/CardLayout.h"

namespace qrn {

struct YQFileInfo {
    static constexpr std::size_t kInfoBytes = 32;
    // Where the info bytes start in a header block.
    static constexpr std::size_t kHeaderInfoOffset = 4;

    static constexpr int kResolutionOffset = 11;
    static constexpr int kKeptIndexOffset = 12;  // card: the table entry's byte 12 (its slot)
    static constexpr int kFpsOffset = 13;
    static constexpr int kStartTimeOffset = 14;    // 6 bytes: year - 2000, month, day, hour, minute, second
    static constexpr int kSizeMiBOffset = 20;      // u16
    static constexpr int kLockFlagsOffset = 22;    // card: the table entry's byte 11; files: 0
    static constexpr int kNoFramesOffset = 23;     // 1 when the recording has no frames
    static constexpr int kGroupKeyOffset = 24;     // u16; files: 0
    static constexpr int kTotalFramesOffset = 28;  // u32

    std::array<uint8_t, kInfoBytes> info{};
    ListFileInfo file;

    // Takes info bytes from a header block of at least kHeaderInfoOffset + kInfoBytes bytes.
    static YQFileInfo FromHeader(const uint8_t* header, ListFileInfo file);

    uint8_t ResolutionCode() const { return info[kResolutionOffset]; }
    uint8_t KeptIndex() const { return info[kKeptIndexOffset]; }
    uint8_t Fps() const { return info[kFpsOffset]; }
    const uint8_t* StartTime() const { return info.data() + kStartTimeOffset; }
    uint16_t SizeMiB() const { return GetLE16(&info[kSizeMiBOffset]); }
    uint8_t LockFlags() const { return info[kLockFlagsOffset]; }
    bool Locked() const { return (LockFlags() & kLockFlagMask) != 0; }
    uint8_t NoFrames() const { return info[kNoFramesOffset]; }
    uint16_t GroupKey() const { return GetLE16(&info[kGroupKeyOffset]); }
    uint32_t TotalFrames() const { return GetLE32(&info[kTotalFramesOffset]); }

    void SetSizeMiB(uint16_t mib) { PutLE16(&info[kSizeMiBOffset], mib); }
    void SetLockFlags(uint8_t flags) { info[kLockFlagsOffset] = flags; }
    void SetGroupKey(uint16_t key) { PutLE16(&info[kGroupKeyOffset], key); }
};

// Recording times. The recorder writes its clock's local time and knows nothing of daylight
// saving; these read the six time bytes as local standard time (daylight saving off) and turn
// seconds back into the same clock reading, so that a time is shown as the recorder wrote it
// whatever the time zone and the season.
int64_t RecorderTimeToSeconds(const uint8_t* timeBytes);
// strftime of the clock reading that RecorderTimeToSeconds turned into `seconds`.
std::string FormatRecorderTime(int64_t seconds, const char* format);

}  // namespace qrn
