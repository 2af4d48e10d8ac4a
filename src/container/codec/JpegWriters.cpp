/*
 * Writes JPEG files from recorder frames, which carry no Huffman tables. SaveJPEG swaps a frame's
 * first kRecordedFramePreambleSize bytes for a cached preamble made of SOI, APP0 and the standard
 * DHT. SaveJpegWithGps builds a fresh preamble with an Exif APP1 segment holding a little-endian
 * TIFF structure and a GPS IFD, followed by the same DHT. It then writes the picture from the
 * offset GpsJpegPictureOffset finds. Every writer goes through OutputFile and reports each failure
 * on stderr.
 */
#include "container/codec/JpegWriters.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/LittleEndian.h"

namespace qrn {
namespace {

// The standard Huffman tables of the JPEG standard (Annex K): 16 code-length counts, then
// the values. Recorded frames are coded with these and carry none of their own.
constexpr uint8_t kDcLuminanceBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDcChrominanceBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
// The twelve DC values serve both the luminance and the chrominance DC tables.
constexpr uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// The sixteen counts add up to 162, the size of the values array below, as a DHT table requires.
constexpr uint8_t kAcLuminanceBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kAcLuminanceValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
    0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33,
    0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34,
    0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
    0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
    0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
    0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// These counts also add up to 162, matching kAcChrominanceValues.
constexpr uint8_t kAcChrominanceBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kAcChrominanceValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
    0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62,
    0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29,
    0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54,
    0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3,
    0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2,
    0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// SOI and the JFIF APP0 segment of a recorded frame and of the standard preamble.
constexpr uint8_t kJfifStart[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                    0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
// SOI and the JFIF-like APP0 segment of the GPS preamble.
constexpr uint8_t kGpsJfifStart[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'I',  'J',  'F',
                                       0x00, 0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Writes the DHT segment with the four tables (class/id 00, 10, 01, 11) at `at`.
void PutStandardDht(uint8_t* at) {
    // The tables take 4 + 2 × (17 + 12) + 2 × (17 + 162) = 420 bytes in all. The length field
    // comes from kStandardDhtSize minus the two marker bytes, so the two must agree.
    uint8_t* p = at;
    *p++ = 0xFF;
    *p++ = 0xC4;
    *p++ = static_cast<uint8_t>((kStandardDhtSize - 2) >> 8);
    *p++ = static_cast<uint8_t>((kStandardDhtSize - 2) & 0xFF);
    // Each table is one class/id byte, the 16 counts, then `count` values.
    auto table = [&p](uint8_t classAndId, const uint8_t* bits, const uint8_t* values, std::size_t count) {
        *p++ = classAndId;
        std::memcpy(p, bits, 16);
        p += 16;
        std::memcpy(p, values, count);
        p += count;
    };
    table(0x00, kDcLuminanceBits, kDcValues, sizeof kDcValues);
    table(0x10, kAcLuminanceBits, kAcLuminanceValues, sizeof kAcLuminanceValues);
    table(0x01, kDcChrominanceBits, kDcValues, sizeof kDcValues);
    table(0x11, kAcChrominanceBits, kAcChrominanceValues, sizeof kAcChrominanceValues);
}

// Offsets of the GPS preamble: file offsets, and TIFF offsets counted from the TIFF header.
constexpr std::size_t kApp1Offset = 20;
constexpr uint16_t kApp1Length = 180;
// The TIFF header follows the APP1 marker, its length and the six bytes "Exif\0\0": 20 + 4 + 6 =
// 30.
constexpr std::size_t kTiffOffset = 30;
constexpr std::size_t kIfd0Offset = kTiffOffset + 8;
// IFD0 is 2 + 12 + 4 = 18 bytes after the 8-byte TIFF header, so the GPS IFD starts at TIFF offset
// 26.
constexpr uint32_t kGpsIfdTiffOffset = 26;
constexpr std::size_t kGpsIfdOffset = kTiffOffset + kGpsIfdTiffOffset;
// The GPS IFD is 2 + 7 × 12 + 4 = 90 bytes, so latitude starts at 116. Its three 8-byte rationals
// put longitude at 140 and the single speed rational at 164.
constexpr uint32_t kLatitudeTiffOffset = 116;
constexpr uint32_t kLongitudeTiffOffset = 140;
constexpr uint32_t kSpeedTiffOffset = 164;
constexpr std::size_t kGpsDhtOffset = 202;
// These checks make the Exif layout end exactly where the DHT begins.
static_assert(kTiffOffset + kSpeedTiffOffset + 8 == kGpsDhtOffset);
static_assert(kApp1Offset + 2 + kApp1Length == kGpsDhtOffset);
static_assert(kGpsDhtOffset + kStandardDhtSize == kGpsJpegPreambleSize);

constexpr uint16_t kTypeByte = 1, kTypeAscii = 2, kTypeLong = 4, kTypeRational = 5;

// Writes one 12-byte IFD entry. `value` is either the value itself, when it fits in four bytes, or
// its offset from the TIFF header.
void PutIfdEntry(uint8_t* at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    PutLE16(at, tag);
    PutLE16(at + 2, type);
    PutLE32(at + 4, count);
    PutLE32(at + 8, value);
}

// An ASCII value of two bytes (a letter and its terminator) held in the entry itself.
void PutLetterEntry(uint8_t* at, uint16_t tag, char letter) {
    // The value field is first zeroed, so byte 9 stays 0 as the terminator after the letter.
    PutIfdEntry(at, tag, kTypeAscii, 2, 0);
    at[8] = static_cast<uint8_t>(letter);
}

struct DegreesMinutesSeconds {
    uint32_t degrees = 0, minutes = 0, seconds = 0;
};

// Whole degrees, minutes and seconds, each truncated.
DegreesMinutesSeconds ToDegreesMinutesSeconds(double value, double limit) {
    // The sign is dropped here; the hemisphere goes into the N/S or E/W letter entry.
    const double a = std::fabs(value);
    if (!(a <= limit)) return {};  // not a number, or not a coordinate
    // Example: 48.8566 gives degrees 48 and minutes trunc(51.396) = 51. Seconds are trunc((0.8566
    // − 0.85) × 3600) = trunc(23.76) = 23.
    const double degrees = std::trunc(a);
    const double minutes = std::trunc((a - degrees) * 60);
    const double seconds = std::trunc(((a - degrees) - minutes / 60) * 3600);
    // Rounding of the differences may step just outside 0..59.
    auto clampMinuteOrSecond = [](double x) { return static_cast<uint32_t>(x < 0 ? 0 : x > 59 ? 59 : x); };
    return {static_cast<uint32_t>(degrees), clampMinuteOrSecond(minutes), clampMinuteOrSecond(seconds)};
}

// Three rationals, each a numerator followed by denominator 1, 8 bytes apart.
void PutCoordinate(uint8_t* at, const DegreesMinutesSeconds& value) {
    const uint32_t parts[3] = {value.degrees, value.minutes, value.seconds};
    for (int i = 0; i < 3; ++i) {
        PutLE32(at + 8 * i, parts[i]);
        PutLE32(at + 8 * i + 4, 1);
    }
}

// Speed in tenths, written over denominator 10: 42.37 gives 423, read as 42.3. Zero, negative and
// NaN speeds give 0, and values at or above the uint32 maximum saturate.
uint32_t SpeedTenths(double speed) {
    const double tenths = std::trunc(speed * 10);
    if (!(tenths > 0)) return 0;
    constexpr double kMax = std::numeric_limits<uint32_t>::max();
    return tenths >= kMax ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(tenths);
}

// A FILE* that is closed however the writer leaves; Close reports whether the data reached the file.
class OutputFile {
public:
    // fopen may fail and leave m_file null, so callers check IsOpen before Write or Close.
    explicit OutputFile(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {}
    ~OutputFile() {
        if (m_file != nullptr) std::fclose(m_file);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    bool Write(const uint8_t* data, std::size_t size) {
        // A zero size succeeds without touching the file, which lets SaveJPEG2 pass a null body.
        return size == 0 || std::fwrite(data, 1, size, m_file) == size;
    }
    bool Close() {
        const int result = std::fclose(m_file);
        // Clearing the pointer keeps the destructor from closing the file a second time.
        m_file = nullptr;
        return result == 0;
    }

private:
    std::FILE* m_file;
};

// SaveJPEG and SaveJPEG2: the two parts in order, with the writer's own message texts.
bool WriteJpegFile(const char* writer, const uint8_t* head, std::size_t headSize, const uint8_t* body,
                   std::size_t bodySize, const std::string& path) {
    OutputFile file(path);
    if (!file.IsOpen()) {
        std::fprintf(stderr, "%s - Error creating file %s\n", writer, path.c_str());
        return false;
    }
    // The body is skipped once the head fails, but Close still runs.
    bool ok = file.Write(head, headSize) && file.Write(body, bodySize);
    if (!ok) std::fprintf(stderr, "%s - Error writing to file %s\n", writer, path.c_str());
    // Buffered data reaches the file only here: a failure now is a failed write too.
    if (!file.Close()) {
        std::fprintf(stderr, "%s - Error writing to file %s\n", writer, path.c_str());
        ok = false;
    }
    return ok;
}

}  // namespace

// Built once on the first call and returned by reference, so every caller shares one copy.
const std::array<uint8_t, kStandardJpegPreambleSize>& StandardJpegPreamble() {
    static const std::array<uint8_t, kStandardJpegPreambleSize> preamble = [] {
        std::array<uint8_t, kStandardJpegPreambleSize> bytes{};
        std::memcpy(bytes.data(), kJfifStart, sizeof kJfifStart);
        PutStandardDht(bytes.data() + kStandardDhtOffset);
        return bytes;
    }();
    return preamble;
}

std::array<uint8_t, kGpsJpegPreambleSize> BuildGpsJpegPreamble(const GpsValEntry& gps) {
    // Zero-initialised, so any byte not written below stays 0.
    std::array<uint8_t, kGpsJpegPreambleSize> bytes{};
    uint8_t* const p = bytes.data();
    std::memcpy(p, kGpsJfifStart, sizeof kGpsJfifStart);

    uint8_t* app1 = p + kApp1Offset;
    app1[0] = 0xFF;
    app1[1] = 0xE1;
    app1[2] = static_cast<uint8_t>(kApp1Length >> 8);
    app1[3] = static_cast<uint8_t>(kApp1Length & 0xFF);
    // Only six bytes are copied, leaving out the literal's own terminator.
    std::memcpy(app1 + 4, "Exif\0\0", 6);

    uint8_t* tiff = p + kTiffOffset;
    // "II" marks little-endian order and 42 is the TIFF magic number. The IFD0 offset counts from
    // the TIFF header, giving 8.
    tiff[0] = 'I';
    tiff[1] = 'I';
    PutLE16(tiff + 2, 42);
    PutLE32(tiff + 4, static_cast<uint32_t>(kIfd0Offset - kTiffOffset));

    uint8_t* ifd0 = p + kIfd0Offset;
    // IFD0 has a single entry, the GPS IFD pointer (tag 0x8825). A next-IFD offset of 0 ends the
    // chain, at 2 + 12 bytes.
    PutLE16(ifd0, 1);
    PutIfdEntry(ifd0 + 2, 0x8825, kTypeLong, 1, kGpsIfdTiffOffset);
    PutLE32(ifd0 + 14, 0);

    uint8_t* gpsIfd = p + kGpsIfdOffset;
    // Seven entries: version, latitude reference and value, longitude reference and value, speed
    // reference and value. The final next-IFD offset of 0 sits at 2 + 84.
    PutLE16(gpsIfd, 7);
    uint8_t* entry = gpsIfd + 2;
    // The four version bytes 2, 2, 0, 0 fit inside the entry itself.
    PutIfdEntry(entry, 0x0000, kTypeByte, 4, 0);
    entry[8] = 2;
    entry[9] = 2;
    // The test is strictly greater than zero, so latitude 0 or NaN becomes 'S' and longitude 0 or
    // NaN becomes 'W'.
    PutLetterEntry(entry + 12, 0x0001, gps.latitude > 0 ? 'N' : 'S');
    PutIfdEntry(entry + 24, 0x0002, kTypeRational, 3, kLatitudeTiffOffset);
    PutLetterEntry(entry + 36, 0x0003, gps.longitude > 0 ? 'E' : 'W');
    PutIfdEntry(entry + 48, 0x0004, kTypeRational, 3, kLongitudeTiffOffset);
    // 'K' marks the speed as kilometres per hour.
    PutLetterEntry(entry + 60, 0x000C, 'K');
    PutIfdEntry(entry + 72, 0x000D, kTypeRational, 1, kSpeedTiffOffset);
    PutLE32(entry + 84, 0);

    PutCoordinate(tiff + kLatitudeTiffOffset, ToDegreesMinutesSeconds(gps.latitude, 90));
    PutCoordinate(tiff + kLongitudeTiffOffset, ToDegreesMinutesSeconds(gps.longitude, 180));
    PutLE32(tiff + kSpeedTiffOffset, SpeedTenths(gps.speed));
    PutLE32(tiff + kSpeedTiffOffset + 4, 10);

    PutStandardDht(p + kGpsDhtOffset);
    return bytes;
}

// Returns 0 for failure, and callers take 0 as an error. At least 10 bytes are required because
// the test below reads up to data[9].
std::size_t GpsJpegPictureOffset(const uint8_t* data, std::size_t size) {
    if (data == nullptr || size < 10) return 0;
    std::size_t offset = kRecordedFramePreambleSize;
    // A libavcodec-made frame: SOI, then a comment segment whose text starts with "Lavc". Its
    // length depends on the library version, so it is taken from the segment.
    if (data[2] == 0xFF && data[3] == 0xFE && TagIs(data + 6, "Lavc", 4))
        offset = 4 + ((static_cast<std::size_t>(data[4]) << 8) | data[5]);
    // The offset must leave at least one picture byte.
    return offset < size ? offset : 0;
}

bool SaveJPEG(const uint8_t* data, std::size_t size, const std::string& path) {
    // The frame's first kRecordedFramePreambleSize bytes are replaced by the standard preamble, so
    // a shorter frame is refused.
    if (data == nullptr || size < kRecordedFramePreambleSize) {
        std::fprintf(stderr, "SaveJPEG - Error writing to file %s\n", path.c_str());
        return false;
    }
    const auto& preamble = StandardJpegPreamble();
    return WriteJpegFile("SaveJPEG", preamble.data(), preamble.size(), data + kRecordedFramePreambleSize,
                         size - kRecordedFramePreambleSize, path);
}

bool SaveJPEG2(const uint8_t* data, std::size_t size, const std::string& path) {
    if (data == nullptr || size == 0) {
        std::fprintf(stderr, "SaveJPEG2 - Error writing to file %s\n", path.c_str());
        return false;
    }
    // The data is written as it stands, as a complete JPEG.
    return WriteJpegFile("SaveJPEG2", data, size, nullptr, 0, path);
}

// Returns -1 when the offset, the open or a write fails, 1 when only the final close fails, and 0
// on success.
int SaveJpegWithGps(const uint8_t* data, std::size_t size, const GpsValEntry& gps, const std::string& path) {
    const std::size_t pictureOffset = GpsJpegPictureOffset(data, size);
    if (pictureOffset == 0) {
        std::fprintf(stderr, "Error writing to file %s\n", path.c_str());
        return -1;
    }
    const auto preamble = BuildGpsJpegPreamble(gps);
    OutputFile file(path);
    if (!file.IsOpen()) {
        std::fprintf(stderr, "Error creating file %s\n", path.c_str());
        return -1;
    }
    const uint8_t* p = preamble.data();
    // The four preamble pieces together cover all kGpsJpegPreambleSize bytes. The picture then
    // follows from pictureOffset, skipping the frame's own start.
    const bool written = file.Write(p, 2) && file.Write(p + 2, kApp1Offset - 2) &&
                         file.Write(p + kApp1Offset, kGpsDhtOffset - kApp1Offset) &&
                         file.Write(p + kGpsDhtOffset, kStandardDhtSize) &&
                         file.Write(data + pictureOffset, size - pictureOffset);
    if (!written) {
        std::fprintf(stderr, "Error writing to file %s\n", path.c_str());
        return -1;
    }
    // Confirmed only once the data has reached the file.
    if (!file.Close()) {
        std::fprintf(stderr, "Error writing to file %s\n", path.c_str());
        return 1;
    }
    std::printf("Wrote file %s\n", path.c_str());
    return 0;
}

}  // namespace qrn
