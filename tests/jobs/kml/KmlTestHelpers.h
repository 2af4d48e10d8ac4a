/*
 * Expected output is rebuilt here rather than read back: ExpectedDocument assembles the full KML
 * as a list of lines from PlacemarkHead and each placemark's coordinate lines, to be compared with
 * CrLfLines of a written file, and RecordBytes packs Coord pairs into the 32-byte GpsRecord form
 * the export reads.
 */
#pragma once
// Helpers shared by the KML tests: reading a written file, running xmllint, splitting CR LF
// lines and making GPS records.
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "container/sidedata/GpsRecord.h"

namespace qrn::test {

// Opened in binary so CR LF pairs reach the caller unchanged; a file that cannot be opened reads
// as an empty string.
inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Empty when xmllint accepts the file, else what it said.
inline std::string XmllintComplaints(const std::string& path) {
    // 2>&1 folds xmllint's error output into out, so the complaint text comes back together with
    // the exit code.
    const CommandResult result = RunCommand("xmllint --noout '" + path + "' 2>&1");
    return result.exitCode == 0 ? std::string()
                                : "exit " + std::to_string(result.exitCode) + ": " + result.out;
}

// Splits on CR LF; a bare LF or CR anywhere makes the result hold "<bare line end>".
inline std::vector<std::string> CrLfLines(const std::string& text) {
    // Text ending in CR LF gives no empty last line, and empty text gives no lines. For example
    // "a\r\nb" gives a, b and "<no final line end>", while "a\nb\r\n" gives only "<bare line
    // end>".
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        lines.push_back(line.find_first_of("\r\n") == std::string::npos ? line : "<bare line end>");
        if (end == std::string::npos) {
            lines.push_back("<no final line end>");
            break;
        }
        at = end + 2;
    }
    return lines;
}

// One coordinate as a record stores it: a value, a fraction spread over the given number of
// digits, and a hemisphere letter; the defaults are zeros and 'N'.
struct Coord {
    uint16_t value = 0;
    uint16_t fraction = 0;
    uint8_t digits = 0;
    uint8_t hemisphere = 'N';
};

// index and time default to zero, so records built from a status and coordinates alone differ in
// nothing else.
inline std::array<uint8_t, 32> RecordBytes(uint8_t status, Coord latitude, Coord longitude,
                                           uint16_t index = 0, std::array<uint8_t, 6> time = {}) {
    GpsRecord r;
    r.index = index;
    r.status = status;
    r.latitude = latitude.value;
    r.latitudeFraction = latitude.fraction;
    r.latitudeDigits = latitude.digits;
    r.latitudeHemisphere = latitude.hemisphere;
    r.longitude = longitude.value;
    r.longitudeFraction = longitude.fraction;
    r.longitudeDigits = longitude.digits;
    r.longitudeHemisphere = longitude.hemisphere;
    r.time = time;
    return r.Pack();
}

inline void Append(std::vector<uint8_t>& out, const std::array<uint8_t, 32>& record) {
    out.insert(out.end(), record.begin(), record.end());
}

// The placemark lines between <Placemark> and <coordinates>, for a name N.
inline std::vector<std::string> PlacemarkHead(const std::string& name) {
    // The name goes in exactly as given, so callers pass it already escaped, as the group test
    // does.
    return {"<Placemark>",
            "<visibility>1</visibility>",
            "<name>" + name + "</name>",
            "<description>" + name + "</description>",
            "<Style>",
            "<IconStyle>",
            "<Icon>",
            "<href>https://maps.google.com/mapfiles/kml/pal4/icon62.png</href>",
            "<w>48</w>",
            "<h>48</h>",
            "</Icon>",
            "</IconStyle>",
            "<geomScale>10</geomScale>",
            "<geomColor>ff0045ff</geomColor>",
            "</Style>",
            "<LineString>",
            "<coordinates>"};
}

struct ExpectedPlacemark {
    std::string name;
    std::vector<std::string> coordinates;
};

// The whole document as lines, for the placemarks given.
inline std::vector<std::string> ExpectedDocument(const std::vector<ExpectedPlacemark>& placemarks) {
    // An empty list gives just the header and the closing tags; each placemark adds its head, its
    // coordinate lines and three closing tags.
    std::vector<std::string> lines = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                      "<kml xmlns='http://www.opengis.net/kml/2.2'>", "<Document>",
                                      "<Folder>"};
    for (const ExpectedPlacemark& p : placemarks) {
        for (const std::string& line : PlacemarkHead(p.name)) lines.push_back(line);
        lines.insert(lines.end(), p.coordinates.begin(), p.coordinates.end());
        for (const char* line : {"</coordinates>", "</LineString>", "</Placemark>"}) lines.push_back(line);
    }
    for (const char* line : {"</Folder>", "</Document>", "</kml>"}) lines.push_back(line);
    return lines;
}

}  // namespace qrn::test
