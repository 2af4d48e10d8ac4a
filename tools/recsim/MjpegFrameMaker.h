#pragma once
// Makes Motion-JPEG frames shaped like the recorder's: SOI, an 18-byte JFIF APP0, then the
// quantisation tables, frame header and scan, with no Huffman tables (decoders take the standard
// ones). Pictures come from FramePainter, so every frame shows its frame number.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qrn::recsim {

class MjpegFrameMaker {
public:
    // The 20 bytes every recorded frame begins with.
    static constexpr uint8_t kPreamble[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                              0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};

    MjpegFrameMaker();
    ~MjpegFrameMaker();
    MjpegFrameMaker(const MjpegFrameMaker&) = delete;
    MjpegFrameMaker& operator=(const MjpegFrameMaker&) = delete;

    // Sets the encoder up for width x height pictures; with two channels each half of the
    // picture is painted as its own camera. Returns false (and says why) on failure.
    bool Open(int width, int height, int channels, std::string* error);
    bool IsOpen() const;

    // One frame of recording `recording` showing `frameNumber`; empty on failure.
    std::vector<uint8_t> Make(int recording, uint32_t frameNumber);

    // Turns a JPEG from the encoder into the recorder's shape (see above). The result has an
    // even length (a fill byte before EOI when needed) so that it needs no RIFF padding. Empty
    // when the input is not a well-formed baseline JPEG ending in EOI.
    static std::vector<uint8_t> ToRecorderShape(std::span<const uint8_t> jpeg);

private:
    struct Encoder;
    std::unique_ptr<Encoder> m_encoder;
};

}  // namespace qrn::recsim
