// The INI text form: values as QSettings writes them, and writes that touch only their own line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "window/prefs/IniDocument.h"

namespace qrn::window::prefs {
namespace {

// raw is the text after "=" as it stands in the file; nullopt means the value cannot be decoded.
struct DecodeCase {
    const char* raw;
    std::optional<std::string> value;
};

TEST(IniDocumentTest, DecodesTheFormsQSettingsWrites) {
    // Spaces around a value are trimmed unless it is quoted. Inside quotes, commas, semicolons and
    // "=" are plain text, while an unquoted " ;" starts a comment. Backslash escapes and \x code
    // points are decoded, and a leading "@@" stands for "@". @ByteArray gives its contents; other
    // @ types and a lone surrogate give nullopt.
    const DecodeCase cases[] = {
        {"1033", "1033"},
        {"  /home/me/Videos/  ", "/home/me/Videos/"},
        {"\"/home/me/a,b;c=d/\"", "/home/me/a,b;c=d/"},
        {"\" lead and trail \"", " lead and trail "},
        {"line\\nbreak\\ttab \\\"q\\\" back\\\\slash", "line\nbreak\ttab \"q\" back\\slash"},
        {"\\x1\\x31", std::string("\x01") + "1"},
        {"\\x4e2d\\x6587", "中文"},
        {"中文(简体)", "中文(简体)"},
        {"value ; a comment", "value"},
        {"\"quoted ; kept\" ; comment", "quoted ; kept"},
        {"@@at", "@at"},
        {"@ByteArray(raw)", "raw"},
        {"@Variant(\\0\\0\\0\\x7f)", std::nullopt},
        {"@Rect(0 0 1 1)", std::nullopt},
        {"\\xd800", std::nullopt},         // a lone surrogate names no character
        {"C:\\Videos\\", "C:\\Videos\\"},  // no escapes there: the text stands
        {"", ""},
        {"\"\"", ""},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(IniDocument::DecodeValue(c.raw), c.value) << c.raw;
    }
}

TEST(IniDocumentTest, EncodedValuesReadBackUnchanged) {
    // The values cover leading and trailing spaces, separators, a quote, a backslash, a tab,
    // non-ASCII text and the empty string. They also include a control byte followed by characters
    // that are hex digits, which must not merge into its escape.
    const std::string values[] = {
        "plain", "/a/b c/",   " leading", "trailing ", "a,b",       "a;b",
        "a=b",   "quote\"in", "back\\",   "@at start", "tab\there", std::string("\x01") + "1f",
        "中文",  "",
    };
    for (const std::string& value : values) {
        const std::string encoded = IniDocument::EncodeValue(value);
        EXPECT_EQ(IniDocument::DecodeValue(encoded), value) << encoded;
        // No newline in the encoded form keeps each value on its own line.
        EXPECT_EQ(encoded.find('\n'), std::string::npos) << encoded;
    }
    // Quotes are added only when needed: a comma forces them, while a plain path is left as it is.
    EXPECT_EQ(IniDocument::EncodeValue("a,b"), "\"a,b\"");
    EXPECT_EQ(IniDocument::EncodeValue("/home/x/"), "/home/x/");
}

TEST(IniDocumentTest, FindsKeysInTheirSectionIgnoringCase) {
    // Key lines count only inside a section, and within a section the first matching key wins.
    // Lines without "=" are skipped, and section and key names match without regard to case.
    const IniDocument document = IniDocument::Parse(
        "; a comment\n"
        "Enable=top level\n"
        "[GoogleMap]\n"
        "  enable = 1\n"
        "Enable=second line is not used\n"
        "not a key line\n"
        "[gsensor]\n"
        "Enable=0\n");
    // The raw value keeps the space after "=" and the key is matched without its surrounding
    // spaces; trimming the value is left to DecodeValue.
    EXPECT_EQ(document.RawValue("GoogleMap", "Enable"), " 1");
    EXPECT_EQ(document.RawValue("GSensor", "ENABLE"), "0");
    EXPECT_EQ(document.RawValue("GoogleMap", "Select"), std::nullopt);
    EXPECT_EQ(document.RawValue("System", "Enable"), std::nullopt);
}

TEST(IniDocumentTest, SetRewritesOnlyItsOwnLine) {
    const std::string text =
        "\xEF\xBB\xBF# kept\r\n"
        "[GoogleMap]\r\n"
        "Other=keep me\r\n"
        "Enable=1\r\n"
        "\r\n"
        "[Unknown]\r\n"
        "x=y\r\n";
    // Set keeps the leading bytes, the comment, the CRLF line ends and unrelated sections. An
    // existing key is rewritten in place, and a new key goes after the section's last key line,
    // ahead of the blank line. A missing section is appended after a blank line, also with CRLF
    // ends.
    IniDocument document = IniDocument::Parse(text);
    // The section is matched regardless of case, and the existing "[GoogleMap]" header keeps its
    // spelling.
    document.Set("googlemap", "Enable", "0");
    document.Set("GoogleMap", "Select", "1");
    document.Set("System", "LanguageID", "1041");
    EXPECT_EQ(document.Text(),
              "\xEF\xBB\xBF# kept\r\n"
              "[GoogleMap]\r\n"
              "Other=keep me\r\n"
              "Enable=0\r\n"
              "Select=1\r\n"
              "\r\n"
              "[Unknown]\r\n"
              "x=y\r\n"
              "\r\n"
              "[System]\r\n"
              "LanguageID=1041\r\n");
}

TEST(IniDocumentTest, SetOnAnEmptyOrUnterminatedText) {
    // An empty text gets "\n" line ends and a quoted value because of the comma. A last line with
    // no line end still has none after its value is replaced.
    IniDocument empty = IniDocument::Parse("");
    empty.Set("FolderPath", "Path", "/a, b/");
    EXPECT_EQ(empty.Text(), "[FolderPath]\nPath=\"/a, b/\"\n");

    IniDocument unterminated = IniDocument::Parse("[FolderPath]\nPath=/old/");
    unterminated.Set("FolderPath", "Path", "/new/");
    EXPECT_EQ(unterminated.Text(), "[FolderPath]\nPath=/new/");
}

}  // namespace
}  // namespace qrn::window::prefs
