#pragma once
// Writes whole recordings as the recorder lays them out: into a 128 MiB region of a card image
// (sector-aligned chunks, the index at M + 500, the three side-data areas at the region's end)
// or as a recording file (packed chunks, "idx1", then the side-data chunks and "yqh1" after the
// RIFF chunk). Video is Motion-JPEG from MjpegFrameMaker, sound a tone from ToneMaker, side
// data from SideDataMaker.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MjpegFrameMaker.h"
#include "SideDataMaker.h"

namespace qrn::recsim {

// Where the recorder puts things, in bytes from the recording's first byte.
namespace recording_layout {
inline constexpr int64_t kHeaderBytes = 512;
inline constexpr int kRiffSize = 4;
inline constexpr int kMicrosecondsPerFrame = 32;
inline constexpr int kFlags = 44;
inline constexpr int kTotalFrames = 48;
inline constexpr int kWidth = 64;
inline constexpr int kHeight = 68;
inline constexpr int kVideoScale = 128;
inline constexpr int kVideoRate = 132;  // low byte: frames per second
inline constexpr int kVideoLength = 140;
inline constexpr int kStreamData = 212;  // "strd", 136 bytes of recorder data from 220
inline constexpr int kStartTime = 310;   // 6 bytes
inline constexpr int kGains = 317;       // X, Y, Z
inline constexpr int kGroupKey = 321;
inline constexpr int kAudioFormat = 440;  // WAVEFORMATEX of the sound
inline constexpr int kAudioLength = 408;  // in 256-byte blocks
inline constexpr int kMovieList = 500;    // "LIST"
inline constexpr int kMovieListSize = 504;
inline constexpr int kMovieFourcc = 508;  // index offsets count from here
inline constexpr int64_t kFirstChunk = 512;
inline constexpr uint32_t kStreamDataBytes = 136;
inline constexpr uint32_t kIndexFlags = 0x10;
inline constexpr uint32_t kMainHeaderHasIndex = 0x10;
// Side-data areas of a card recording: signature, byte count, records.
inline constexpr int64_t kIqArea = 0x7FE8000;
inline constexpr int64_t kGSensorArea = 0x7FF0000;
inline constexpr int64_t kGpsArea = 0x7FF8000;
inline constexpr int64_t kAreaBytes = 0x8000;
// The index position the recorder reserves when it starts a recording; a recording that was
// never closed keeps it (and its movie list size) in its header.
inline constexpr int64_t kPreallocatedIndex = 0x7F00000;
}  // namespace recording_layout

struct RecordingSpec {
    int width = 1280;  // 1280x480 is two cameras side by side
    int height = 720;
    int fps = 30;
    int seconds = 3;
    // Start of the first recording, local time; recording n starts n minutes later, or, with
    // a gap, `gapSeconds` after recording n - 1 ends (its start plus `seconds`).
    int year = 2026, month = 12, day = 1, hour = 8, minute = 0, second = 0;
    std::optional<int> gapSeconds;
    std::array<uint8_t, 3> gains{10, 12, 14};  // G-sensor axis gains
    // Group key of recording n (the recorder's byte at header offset 321); recordings past the
    // list keep the default one key per four recordings.
    std::vector<uint8_t> groupKeys;
};

// Ways a recording can be damaged, for the tests of the readers and the repair.
struct RecordingDamage {
    bool powerLoss = false;        // cut short: no index, zero totals, M as reserved
    bool shortSecond = false;      // one second has kShortSecondMissing frames too few
    bool duplicateIndex = false;   // one chunk listed twice in the index
    bool misalignedIndex = false;  // one index offset off its sector boundary
    bool zeroHeader = false;       // the first sector zeroed
    bool Any() const { return powerLoss || shortSecond || duplicateIndex || misalignedIndex || zeroHeader; }
};

// Where the damage strikes.
inline constexpr uint32_t kDamagedFrame = 2;   // index entry of frame 2 (first second): doubled or misaligned
inline constexpr int kMisalignBytes = 2;       // added to that entry's offset
inline constexpr int kShortSecondMissing = 5;  // frames missing from the second second (the first when alone)
inline constexpr int kPowerLossFrames =
    7;  // video chunks of the last second before the cut; the last one half written

struct RecordingSummary {
    uint32_t frames = 0;  // video index entries (the header's total, unless cut by power loss)
    uint32_t videoChunks = 0;
    uint32_t audioChunks = 0;
    uint32_t movieListSize = 0;  // M
    int64_t indexOffset = 0;     // card: M + 500; file: the "idx1" chunk
    uint32_t indexBytes = 0;     // N
    int64_t end = 0;             // card: end of the index (or of the last chunk); file: file size
    uint8_t groupKey = 0;
    TimeBytes start{};
    SideData sideData;
};

class RecordingWriter {
public:
    // `drive` carries the GPS track on from one recording to the next; it must outlive the writer.
    RecordingWriter(const RecordingSpec& spec, SideDataMaker* drive);

    // Checks the recording's description and sets the video encoder up. Empty, or what is wrong.
    std::string Prepare();

    // 2 for the two-camera picture 1280x480, else 1.
    static int Channels(int width, int height) { return width == 1280 && height == 480 ? 2 : 1; }
    // Start time of recording `number`: the described start plus `number` minutes, or plus
    // `number` times (length + gap) when a gap is given.
    static TimeBytes StartOf(const RecordingSpec& spec, int number);
    // The recorder's byte at header offset 321 by default: one key per four recordings (1, 1,
    // 1, 1, 2, ...).
    static uint8_t GroupKey(int number) { return static_cast<uint8_t>(1 + number / 4); }
    // The key recording `number` carries: the listed key, else the default.
    static uint8_t GroupKeyOf(const RecordingSpec& spec, int number) {
        return number >= 0 && static_cast<std::size_t>(number) < spec.groupKeys.size()
                   ? spec.groupKeys[static_cast<std::size_t>(number)]
                   : GroupKey(number);
    }

    // Writes recording `number` into the region that begins at byte `base` of the card image open
    // as `fd`; nothing is written at or past byte `cardEnd` (a region that runs past the card's
    // end keeps what fits). Empty, or what went wrong.
    std::string WriteCard(int fd, int64_t base, int64_t cardEnd, int number, const RecordingDamage& damage,
                          RecordingSummary* summary = nullptr);
    // Writes recording `number` as a file (created or replaced).
    std::string WriteFile(const std::string& path, int number, RecordingSummary* summary = nullptr);

private:
    class Sink;
    std::string Write(Sink& sink, bool card, int number, const RecordingDamage& damage,
                      RecordingSummary* summary);

    RecordingSpec m_spec;
    SideDataMaker* m_drive;
    MjpegFrameMaker m_frames;
};

}  // namespace qrn::recsim
