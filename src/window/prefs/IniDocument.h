#pragma once
// The text of an INI file as lines: "[Section]" lines and "key=value" lines, with everything
// else (comments, blank lines, keys of other programs, lines it cannot read) kept as it stands,
// so that writing one key changes only that key's line.
//
// Values are read and written in the form Qt's QSettings uses for INI files, so that either
// reads what the other wrote: UTF-8 text, double quotes around a value holding ';', ',' or '='
// or starting or ending with a blank, backslash escapes (\\ \" \n \t \xhh ...), ';' starting a
// comment outside quotes, and a leading '@' doubled. Sections and keys match without regard to
// letter case, as in the platform's own INI format; the first line of a key is the one used.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrn::window::prefs {

class IniDocument {
public:
    static IniDocument Parse(std::string_view text);
    std::string Text() const;

    // The value of the first line of `key` inside a `section` block, as it stands after the '='
    // (still quoted and escaped); nothing when no such line exists.
    std::optional<std::string> RawValue(std::string_view section, std::string_view key) const;
    // Gives the key `value` (plain text): its first line is rewritten, or a line is added at the
    // end of the section's first block, or a new section is added at the end.
    void Set(std::string_view section, std::string_view key, std::string_view value);

    // Plain text of a raw value; nothing when it holds a value of another type ("@Variant(...)")
    // or an escape that names no character.
    static std::optional<std::string> DecodeValue(std::string_view raw);
    static std::string EncodeValue(std::string_view value);

private:
    enum class LineKind { kOther, kSection, kKey };
    struct Line {
        std::string text;
        LineKind kind = LineKind::kOther;
        std::string name;         // the section's or the key's name
        std::size_t valueAt = 0;  // where a key line's value begins
    };
    static Line ParseLine(std::string text);
    // The index of the key's first line, or of the line after which a new key line goes (with
    // `found` false); nothing when the section is missing.
    std::optional<std::size_t> Locate(std::string_view section, std::string_view key, bool& found) const;

    std::vector<Line> m_lines;
    std::string m_lineEnd = "\n";
    bool m_byteOrderMark = false;
    bool m_endsWithLineEnd = true;
};

}  // namespace qrn::window::prefs
