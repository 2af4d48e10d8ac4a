/*
 * Tests KmlWriter against both its sinks, a std::string and a std::FILE: the exact CR LF document
 * for one placemark, coordinates formatted as printf %f, names escaped so xmllint accepts them,
 * identical output across sinks for a long track, and failure reporting when the file cannot take
 * the bytes. Callers drive it as BeginDocument, BeginPlacemark, Coordinate calls, EndPlacemark,
 * EndDocument; a file sink also needs Flush, whose result says whether every byte went out.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "KmlTestHelpers.h"
#include "jobs/KmlWriter.h"

namespace qrn {
namespace {

using test::TempDir;

TEST(KmlWriter, WritesTheExactDocumentWithCrLfLineEnds) {
    std::string text;
    {
        // The writer lives in its own block so it is gone before text is compared.
        KmlWriter writer(&text);
        writer.BeginDocument();
        writer.BeginPlacemark("Trip 1");
        writer.Coordinate(121.5, 25.0550933333);
        // -0.0000004 rounds to six zeros but keeps its sign, just as printf gives.
        writer.Coordinate(-0.0000004, -33.25);
        writer.EndPlacemark();
        writer.EndDocument();
    }
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<kml xmlns='http://www.opengis.net/kml/2.2'>\r\n"
        "<Document>\r\n"
        "<Folder>\r\n"
        "<Placemark>\r\n"
        "<visibility>1</visibility>\r\n"
        "<name>Trip 1</name>\r\n"
        "<description>Trip 1</description>\r\n"
        "<Style>\r\n"
        "<IconStyle>\r\n"
        "<Icon>\r\n"
        "<href>https://maps.google.com/mapfiles/kml/pal4/icon62.png</href>\r\n"
        "<w>48</w>\r\n"
        "<h>48</h>\r\n"
        "</Icon>\r\n"
        "</IconStyle>\r\n"
        "<geomScale>10</geomScale>\r\n"
        "<geomColor>ff0045ff</geomColor>\r\n"
        "</Style>\r\n"
        "<LineString>\r\n"
        "<coordinates>\r\n"
        "121.500000,25.055093,30\r\n"
        "-0.000000,-33.250000,30\r\n"
        "</coordinates>\r\n"
        "</LineString>\r\n"
        "</Placemark>\r\n"
        "</Folder>\r\n"
        "</Document>\r\n"
        "</kml>\r\n";
    EXPECT_EQ(text, expected);
}

TEST(KmlWriter, CoordinatesMatchPrintfFixedForm) {
    // Values where six-digit rounding sits near a half, such as 0.0000005 and 179.9999995, plus
    // large ones; each must round exactly as snprintf does, for the negated third too.
    const double values[] = {0.0,         1.5083333333333333, 25.055093333333, 0.0000005,   0.0000015,
                             179.9999995, -121.123456789,     655.35,          1748.9166666};
    for (const double longitude : values) {
        std::string text;
        KmlWriter(&text).Coordinate(longitude, -longitude / 3);
        char expected[128];
        std::snprintf(expected, sizeof(expected), "%f,%f,30\r\n", longitude, -longitude / 3);
        EXPECT_EQ(text, expected) << longitude;
    }
}

TEST(KmlWriter, NamesAreEscapedIntoWellFormedText) {
    struct Case {
        std::string name;
        std::string escaped;
    };
    // Each case is both escaped directly and written as a placemark name into one file, so xmllint
    // checks that every replacement yields well-formed XML. Each byte of a rejected sequence
    // becomes its own '?', as the expected strings count; the NUL case is built with an explicit
    // length so the byte is kept.
    const Case cases[] = {
        {"Trip & Tour <1>", "Trip &amp; Tour &lt;1&gt;"},
        {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x97 'q' \"q\"",
         "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x97 'q' \"q\""},
        {"a\xFF"
         "b",
         "a?b"},                                        // not UTF-8
        {"\xC0\xAF", "??"},                             // overlong '/'
        {"\xED\xA0\x80", "???"},                        // surrogate
        {"\xE2\x82", "??"},                             // cut short
        {"\xEF\xBF\xBF", "???"},                        // U+FFFF is no XML character
        {std::string("x\x01y\x1Fz\0w", 7), "x?y?z?w"},  // control characters
        {"tab\there", "tab\there"},
        {"", ""},
    };
    TempDir dir;
    const std::string path = dir.File("names.kml");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
        KmlWriter writer(file);
        writer.BeginDocument();
        for (const Case& c : cases) {
            EXPECT_EQ(KmlWriter::EscapeText(c.name), c.escaped);
            writer.BeginPlacemark(c.name);
            writer.EndPlacemark();
        }
        writer.EndDocument();
        EXPECT_TRUE(writer.Flush());
    }
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_EQ(test::XmllintComplaints(path), "");
}

TEST(KmlWriter, FileSinkGetsTheSameTextAndReportsFailedWrites) {
    std::string text;
    TempDir dir;
    const std::string path = dir.File("long.kml");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
        KmlWriter toText(&text);
        KmlWriter toFile(file);
        // Both writers get the same calls, so the file must end up byte for byte equal to the
        // string.
        for (KmlWriter* writer : {&toText, &toFile}) {
            writer->BeginDocument();
            writer->BeginPlacemark("long");
            for (int i = 0; i < 5000; ++i) writer->Coordinate(i / 7.0, -i / 11.0);  // well past one flush
            writer->EndPlacemark();
            writer->EndDocument();
        }
        EXPECT_TRUE(toFile.Flush());
        EXPECT_FALSE(toFile.Failed());
    }
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_GT(text.size(), 100000u);
    EXPECT_EQ(test::ReadWholeFile(path), text);

    // Writes to /dev/full always fail for lack of space, so the writer meets a device with no
    // room.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr) << "the test needs /dev/full";
    {
        KmlWriter writer(full);
        writer.BeginDocument();
        writer.BeginPlacemark("full");
        for (int i = 0; i < 5000; ++i) writer.Coordinate(i, i);
        writer.EndPlacemark();
        // Failed is already true before Flush: the track is long enough that the writer wrote, and
        // failed, on its own during the Coordinate calls.
        EXPECT_TRUE(writer.Failed()) << "a device without room must not look written";
        EXPECT_FALSE(writer.Flush());
    }
    std::fclose(full);
}

}  // namespace
}  // namespace qrn
