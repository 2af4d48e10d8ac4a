/*
 * Produces KML text one CR LF line at a time, either straight into a caller's string or into a
 * pending buffer handed to a FILE. The caller must nest the calls: BeginDocument, then
 * BeginPlacemark, Coordinate and EndPlacemark for each placemark, then EndDocument. The writer
 * does not check this order. EscapeText vets names with XmlCharLength, so malformed bytes cannot
 * break the XML.
 */
#include "jobs/KmlWriter.h"

#include <charconv>
#include <cstdint>

namespace qrn {
namespace {

// Checked only after a coordinate or a placemark end, so the buffer may pass this size by a line
// or so.
constexpr std::size_t kFlushBytes = 64 * 1024;
constexpr std::string_view kEol = "\r\n";

// Length of the well-formed UTF-8 sequence at text[at] holding a character XML allows, or 0.
std::size_t XmlCharLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    // Tab, LF, CR and every byte from 0x20 to 0x7F count as one allowed character.
    if (lead < 0x80) return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    std::size_t length = 0;
    uint32_t code = 0;
    // Leads C0 and C1 could only begin overlong forms, and leads from F5 up exceed Unicode, so
    // both are rejected.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text yields 0.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // E0 80 80 decodes to 0, which is below 0x800, so it is rejected as overlong.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF) return 0;  // overlong or beyond Unicode
    if ((code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) return 0;
    return length;
}

}  // namespace

KmlWriter::KmlWriter(std::string* text) : m_text(text) {}

KmlWriter::KmlWriter(std::FILE* file) : m_file(file) {}

// The destructor's Flush result is lost, so a caller that needs it must call Flush first.
KmlWriter::~KmlWriter() {
    Flush();
}

void KmlWriter::Line(std::string_view text) {
    // In string mode nothing is buffered, and Flush has no effect.
    std::string& out = m_text != nullptr ? *m_text : m_pending;
    out.append(text);
    out.append(kEol);
}

void KmlWriter::FlushIfLarge() {
    if (m_pending.size() >= kFlushBytes) Flush();
}

bool KmlWriter::Flush() {
    if (m_file != nullptr && !m_pending.empty()) {
        // After the first failure, pending text is discarded without writing, and the failure
        // stays set.
        if (!m_failed && std::fwrite(m_pending.data(), 1, m_pending.size(), m_file) != m_pending.size())
            m_failed = true;
        m_pending.clear();
    }
    return !m_failed;
}

void KmlWriter::BeginDocument() {
    Line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    Line("<kml xmlns='http://www.opengis.net/kml/2.2'>");
    Line("<Document>");
    Line("<Folder>");
}

void KmlWriter::BeginPlacemark(std::string_view name) {
    // Escaped once and used for both the name and the description.
    const std::string escaped = EscapeText(name);
    Line("<Placemark>");
    Line("<visibility>1</visibility>");
    Line("<name>" + escaped + "</name>");
    Line("<description>" + escaped + "</description>");
    Line("<Style>");
    Line("<IconStyle>");
    Line("<Icon>");
    Line(std::string("<href>") + kKmlIconUrl + "</href>");
    Line("<w>48</w>");
    Line("<h>48</h>");
    Line("</Icon>");
    Line("</IconStyle>");
    Line("<geomScale>10</geomScale>");
    Line("<geomColor>ff0045ff</geomColor>");
    Line("</Style>");
    Line("<LineString>");
    Line("<coordinates>");
}

void KmlWriter::Coordinate(double longitude, double latitude) {
    // to_chars, not printf: the desktop application runs under the user's locale, whose
    // decimal separator may be a comma, and KML needs a point.
    char line[700];  // room for any two doubles in fixed form
    char* at = line;
    char* const end = line + sizeof(line);
    // Longitude 139.691706 and latitude 35.689487 give "139.691706,35.689487,30".
    at = std::to_chars(at, end, longitude, std::chars_format::fixed, 6).ptr;
    *at++ = ',';
    at = std::to_chars(at, end, latitude, std::chars_format::fixed, 6).ptr;
    for (const char c : {',', '3', '0'}) *at++ = c;
    Line(std::string_view(line, static_cast<std::size_t>(at - line)));
    FlushIfLarge();
}

void KmlWriter::EndPlacemark() {
    Line("</coordinates>");
    Line("</LineString>");
    Line("</Placemark>");
    FlushIfLarge();
}

// Nothing is flushed here, so the final lines reach the file through Flush or the destructor.
void KmlWriter::EndDocument() {
    Line("</Folder>");
    Line("</Document>");
    Line("</kml>");
}

std::string KmlWriter::EscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = XmlCharLength(text, at);
        // A bad byte becomes one '?' and only that byte is skipped, so "A\xFFB" becomes "A?B".
        if (length == 0) {
            out += '?';
            ++at;
            continue;
        }
        switch (text[at]) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                // A valid multi-byte sequence is copied whole, and quotes stay as they are.
                out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

}  // namespace qrn
