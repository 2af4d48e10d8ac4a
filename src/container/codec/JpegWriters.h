#pragma once
// The JPEG files of the snapshot: a recorded frame made standalone, a complete JPEG as it
// is, and a picture behind an Exif block with the GPS fix of the frame. Messages go to
// standard error, except the GPS writer's confirmation on standard output.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "container/sidedata/GpsValEntry.h"

namespace qrn {

// A recorded frame starts with SOI and an 18-byte APP0 segment and has no Huffman tables.
inline constexpr std::size_t kRecordedFramePreambleSize = 20;
// SOI, the JFIF APP0 segment and one DHT segment with the four standard Huffman tables.
inline constexpr std::size_t kStandardJpegPreambleSize = 440;
inline constexpr std::size_t kStandardDhtOffset = 20;
inline constexpr std::size_t kStandardDhtSize = 420;
// SOI, a JFIF-like APP0, the Exif APP1 with the GPS fields, then the same DHT segment.
inline constexpr std::size_t kGpsJpegPreambleSize = 622;

// The standard preamble written in front of a recorded frame (without its own first 20 bytes).
const std::array<uint8_t, kStandardJpegPreambleSize>& StandardJpegPreamble();

// The GPS preamble for one fix. Latitude and longitude are written as whole degrees, minutes
// and seconds with 'N'/'E' for values above 0 and 'S'/'W' otherwise; the speed in tenths of
// km/h. Values that are not a number, a latitude beyond 90 or a longitude beyond 180 degrees
// are written as 0; a negative speed as 0.
std::array<uint8_t, kGpsJpegPreambleSize> BuildGpsJpegPreamble(const GpsValEntry& gps);

// Where the GPS writer starts copying `data`: after SOI and the whole leading comment segment
// of a libavcodec-made frame (its text begins with "Lavc" at byte 6), else after the recorded
// frame's 20-byte preamble. Returns 0 when the data is too short for either.
std::size_t GpsJpegPictureOffset(const uint8_t* data, std::size_t size);

// The standard preamble, then the recorded frame from byte 20. True on success. A frame of
// fewer than 20 bytes creates no file and is reported as a write error.
bool SaveJPEG(const uint8_t* data, std::size_t size, const std::string& path);

// The data as it is. True on success.
bool SaveJPEG2(const uint8_t* data, std::size_t size, const std::string& path);

// The GPS preamble, then the picture from GpsJpegPictureOffset. 0 on success; -1 when the
// file cannot be created, a write fails or the data is too short (no file is created then);
// 1 when closing fails, so the picture may not have reached the disk.
int SaveJpegWithGps(const uint8_t* data, std::size_t size, const GpsValEntry& gps, const std::string& path);

}  // namespace qrn
