#pragma once
// A recording stored as a file: the AVI reader and writer over plain files, and the side data
// the file carries as chunks after the end of its RIFF chunk.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "container/reader/AVIDec.h"
#include "container/reader/YQAVICodecInstance.h"
#include "container/writer/AVIEnc.h"
#include "storage/DiskFileIO.h"

namespace qrn {

class YQAVICodec : public AVIDec, public AVIEnc, public YQAVICodecInstance {
public:
    YQAVICodec();
    ~YQAVICodec() override;
    YQAVICodec(const YQAVICodec&) = delete;
    YQAVICodec& operator=(const YQAVICodec&) = delete;

    // Both bases open and close: Open picks by its arguments; Close and IsOpen must be named
    // with their base (AVIDec::Close, AVIEnc::Close).
    using AVIDec::Open;
    using AVIEnc::Open;

    // The "gps1" chunk.
    std::vector<uint8_t> ReadGpsData() override;
    // The "gsr1" chunk; `header` takes the first bytes of "gsrh" (zero-filled) when it exists.
    std::vector<uint8_t> ReadGSensorData(std::array<uint8_t, 7>* header) override;
    // The "iqd1" chunk; `header` takes the first bytes of "iqdh" (zero-filled) when it exists.
    std::vector<uint8_t> ReadIqData(std::array<uint8_t, 12>* header) override;
    // The whole "yqh1" chunk (shorter than 36 bytes in the old format).
    std::vector<uint8_t> ReadHeader() override;

    // The data of the first top-level chunk with `tag` after the RIFF chunk, or nothing. A
    // chunk that runs past the end of the file counts as absent.
    static std::optional<std::vector<uint8_t>> FindTrailingChunk(FileIOInstance& reader, const char* tag);

private:
    DiskFileIO m_reader;
    DiskFileIO m_writer;
};

}  // namespace qrn
