#pragma once
// Stream formats as the readers report them and the writer takes them.
#include <cstdint>

namespace qrn {

// Video format ids.
inline constexpr uint32_t kVideoFormatNone = 0;
inline constexpr uint32_t kVideoFormatRgb555 = 3;
inline constexpr uint32_t kVideoFormatBgr24 = 7;
inline constexpr uint32_t kVideoFormatMjpeg = 16;
inline constexpr uint32_t kVideoFormatJpeg = 17;

struct VideoFormat {
    uint32_t formatId = kVideoFormatNone;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerLine = 0;
};

// Audio format ids: 0 none; 1 mono 8-bit (or 4-bit IMA ADPCM), 2 its stereo form; 3 mono
// 16-bit (or 8-bit ADPCM), 4 its stereo form; 5 and 6 16-bit for the writer.
struct AudioFormat {
    uint32_t formatId = 0;
    uint32_t sampleRate = 0;
};

// The 16 bytes of a WAVEFORMAT, as fields.
struct WaveFormat {
    uint16_t formatTag = 0;  // 1 PCM, 17 IMA ADPCM
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatImaAdpcm = 17;

// Pictures larger than this are refused: every frame record holds width x height x 3 bytes.
inline constexpr uint32_t kMaxPictureSide = 4096;

}  // namespace qrn
