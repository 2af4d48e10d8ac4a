#pragma once
// Writes the KML documents of the route export: the document skeleton, placemarks with their
// icon style and line strings, and one coordinate line per fix, every line ending in CR LF.
// The text goes to a string (tests, small documents) or is streamed to an open FILE*.
#include <cstdio>
#include <string>
#include <string_view>

namespace qrn {

// A 48 x 48 PNG on a public web host, shown by mapping applications at each placemark.
inline constexpr char kKmlIconUrl[] = "https://maps.google.com/mapfiles/kml/pal4/icon62.png";

class KmlWriter {
public:
    // Appends to `text`, which must outlive the writer.
    explicit KmlWriter(std::string* text);
    // Writes to `file` (left open); the text is buffered and handed on in large pieces.
    explicit KmlWriter(std::FILE* file);
    ~KmlWriter();
    KmlWriter(const KmlWriter&) = delete;
    KmlWriter& operator=(const KmlWriter&) = delete;

    // XML declaration, kml, Document and Folder start tags.
    void BeginDocument();
    // Placemark, visibility, name and description, the icon style, and the LineString and
    // coordinates start tags. The name is escaped for XML.
    void BeginPlacemark(std::string_view name);
    // "%f,%f,30": longitude, latitude (six decimals, always a '.') and the constant altitude.
    void Coordinate(double longitude, double latitude);
    // coordinates, LineString and Placemark end tags.
    void EndPlacemark();
    // Folder, Document and kml end tags.
    void EndDocument();

    // Hands the buffered text to the file. False once any write to the file has failed.
    bool Flush();
    bool Failed() const { return m_failed; }

    // Element text for any bytes: '&', '<', '>' as entities; bytes that are not well-formed
    // UTF-8 and characters XML does not allow (most control characters) become '?'.
    static std::string EscapeText(std::string_view text);

private:
    void Line(std::string_view text);
    void FlushIfLarge();

    std::string* m_text = nullptr;
    std::FILE* m_file = nullptr;
    std::string m_pending;  // text not yet handed to m_file
    bool m_failed = false;
};

}  // namespace qrn
