#pragma once
// One recording of a card as the card jobs walk it: the table entry rebuilt from the
// recording's first sector (a 32-byte FileEntry), where its region lies on the card, and which
// table slot and lock-map pair it has.
#include <array>
#include <cstdint>
#include <string>

#include "base/LittleEndian.h"

namespace qrn {

struct JobRecording {
    static constexpr std::size_t kEntryBytes = 32;
    static constexpr int kResolutionOffset = 11;
    static constexpr int kTableSlotOffset = 12;
    static constexpr int kFpsOffset = 13;
    static constexpr int kStartTimeOffset = 14;  // 6 bytes
    static constexpr int kLockFlagsOffset = 22;
    static constexpr int kNoFramesOffset = 23;
    static constexpr int kHeaderByte321Offset = 24;
    static constexpr int kTotalFramesOffset = 28;

    // The rebuilt entry: byte 0 of the table entry ('P'), bytes 1-10 cleared, the resolution
    // code, the table slot, the frame rate, the start time, the lock flags, the no-frames mark,
    // header byte 321 and the total frames, with the first cluster where the table has it.
    std::array<uint8_t, kEntryBytes> entry{};
    int32_t slot = 0;   // position among the kept table entries: the lock-map pair
    int64_t start = 0;  // byte address of the recording's region on the card
    std::string name;   // "PICT0001.AVI", for traces and messages

    uint8_t Fps() const { return entry[kFpsOffset]; }
    uint32_t TotalFrames() const { return GetLE32(&entry[kTotalFramesOffset]); }
    void SetTotalFrames(uint32_t frames) { PutLE32(&entry[kTotalFramesOffset], frames); }
    uint8_t LockFlags() const { return entry[kLockFlagsOffset]; }
};

}  // namespace qrn
