#pragma once
// A recording on the recorder's raw card: the AVI reader over the recording's region of the
// card, the header block built from the region's first sector, and the side data the
// recorder keeps in three areas at the end of the region. Writes go to plain files.
#include <array>
#include <cstdint>
#include <vector>

#include "container/reader/AVIDec.h"
#include "container/reader/YQAVICodecInstance.h"
#include "container/writer/AVIEnc.h"
#include "storage/DiskFileIO.h"
#include "storage/QDiskFileIO.h"

namespace qrn {

class QDiskSystem;

class YQCardAVICodec : public AVIDec, public AVIEnc, public YQAVICodecInstance {
public:
    // Fields of a recording's first sector the codec relies on (byte offsets in the region).
    static constexpr int64_t kTotalFramesAddr = 48;
    static constexpr int64_t kWidthAddr = 64;
    static constexpr int64_t kHeightAddr = 68;
    static constexpr int64_t kRateAddr = 132;             // low byte: frames per second
    static constexpr int64_t kStartTimeAddr = 310;        // 6 bytes
    static constexpr int64_t AVI_GSENSOR_XYZ_ADDR = 317;  // gains X, Y, Z
    static constexpr int64_t kHeaderByte321Addr = 321;
    static constexpr int64_t kMovieListSizeAddr = 504;
    static constexpr int64_t kMovieListAddr = 500;

    // The side-data areas at the end of the region, each a header sector and records.
    static constexpr int64_t kIqAreaAddr = 0x7FE8000;
    static constexpr int64_t kGSensorAreaAddr = 0x7FF0000;
    static constexpr int64_t kGpsAreaAddr = 0x7FF8000;
    static constexpr uint32_t kAreaBytes = 0x8000;

    // Opens card files through `volume` (mode "r": recordings are only read).
    explicit YQCardAVICodec(QDiskSystem* volume);
    ~YQCardAVICodec() override;
    YQCardAVICodec(const YQCardAVICodec&) = delete;
    YQCardAVICodec& operator=(const YQCardAVICodec&) = delete;

    // Both bases open and close: Open picks by its arguments; Close and IsOpen must be named
    // with their base (AVIDec::Close, AVIEnc::Close).
    using AVIDec::Open;
    using AVIEnc::Open;

    std::vector<uint8_t> ReadGpsData() override;
    std::vector<uint8_t> ReadGSensorData(std::array<uint8_t, 7>* header) override;
    std::vector<uint8_t> ReadIqData(std::array<uint8_t, 12>* header) override;
    // The 36-byte header block built from the first sector.
    std::vector<uint8_t> ReadHeader() override;

    // The same over any reader positioned on a recording region (its size from Tell(2)).
    static std::vector<uint8_t> ReadGpsArea(FileIOInstance& region);
    static std::vector<uint8_t> ReadGSensorArea(FileIOInstance& region, std::array<uint8_t, 7>* header);
    static std::vector<uint8_t> ReadIqArea(FileIOInstance& region, std::array<uint8_t, 12>* header);
    static std::vector<uint8_t> BuildHeader(FileIOInstance& region);

private:
    QDiskFileIO m_reader;
    DiskFileIO m_writer;
};

}  // namespace qrn
