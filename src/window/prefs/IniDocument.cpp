/*
 * Parses INI text into lines that keep their original text, so writing back reproduces the file
 * except for lines Set changed. Parse records a byte order mark, the line ending of the first line
 * and whether the text ended with a break; Text restores them. Locate finds a key in a section,
 * ignoring ASCII case, or the line a new key belongs after; RawValue and Set build on it.
 * DecodeValue and EncodeValue convert between stored and plain values using quotes, C-style
 * escapes and '@' type markers.
 */
#include "window/prefs/IniDocument.h"

#include <cstdint>

namespace qrn::window::prefs {

namespace {

// Stripped by Parse and written back by Text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Only spaces and tabs count as blanks; carriage returns are removed earlier, line by line.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The case folding covers ASCII only, so any other bytes must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Returns -1 for a non-hex character; callers compare the digit with the base, so octal accepts
// only 0-7.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fails for values above 0x10FFFF and for surrogates, which makes the whole decode fail; 0xE9
// becomes the two bytes 0xC3 0xA9.
bool AppendCodePoint(std::string& out, uint32_t codePoint) {
    if (codePoint > 0x10FFFFu || (codePoint >= 0xD800u && codePoint <= 0xDFFFu)) return false;
    if (codePoint < 0x80u) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800u) {
        out += static_cast<char>(0xC0u | (codePoint >> 6));
        out += static_cast<char>(0x80u | (codePoint & 0x3Fu));
    } else if (codePoint < 0x10000u) {
        out += static_cast<char>(0xE0u | (codePoint >> 12));
        out += static_cast<char>(0x80u | ((codePoint >> 6) & 0x3Fu));
        out += static_cast<char>(0x80u | (codePoint & 0x3Fu));
    } else {
        out += static_cast<char>(0xF0u | (codePoint >> 18));
        out += static_cast<char>(0x80u | ((codePoint >> 12) & 0x3Fu));
        out += static_cast<char>(0x80u | ((codePoint >> 6) & 0x3Fu));
        out += static_cast<char>(0x80u | (codePoint & 0x3Fu));
    }
    return true;
}

// The character a one-letter escape stands for; 0 for a letter that is no escape.
char SimpleEscape(char letter) {
    switch (letter) {
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'v':
            return '\v';
        case '"':
            return '"';
        case '\'':
            return '\'';
        case '?':
            return '?';
        case '\\':
            return '\\';
        default:
            return 0;
    }
}

// Reads the digits of a numeric escape from `at` on (at most `limit` of them, in `base`).
uint32_t ReadEscapeNumber(std::string_view raw, std::size_t& at, int base, std::size_t limit) {
    uint32_t value = 0;
    for (std::size_t digits = 0; at < raw.size() && digits < limit; ++at, ++digits) {
        const int digit = HexDigit(raw[at]);
        if (digit < 0 || digit >= base) break;
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    }
    return value;
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument document;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        document.m_byteOrderMark = true;
        text.remove_prefix(kByteOrderMark.size());
    }
    // Only the first line break decides: a file whose first line ends in CR LF is written back
    // with CR LF on every line.
    const std::size_t firstBreak = text.find('\n');
    if (firstBreak != std::string_view::npos && firstBreak > 0 && text[firstBreak - 1] == '\r') {
        document.m_lineEnd = "\r\n";
    }
    // Empty text counts as ending with a line end.
    document.m_endsWithLineEnd = text.empty() || text.back() == '\n';
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a break takes the rest of the text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The CR is stripped line by line, so mixed line endings parse alike.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        document.m_lines.push_back(ParseLine(std::string(line)));
    }
    return document;
}

// Comments, blank lines, "[" without "]" and lines with nothing before '=' keep the kind a Line
// starts with and are kept only as text.
IniDocument::Line IniDocument::ParseLine(std::string text) {
    Line line;
    const std::string_view trimmed = Trim(text);
    if (!trimmed.empty() && trimmed.front() == '[') {
        const std::size_t close = trimmed.find(']');
        if (close != std::string_view::npos) {
            line.kind = LineKind::kSection;
            line.name = std::string(Trim(trimmed.substr(1, close - 1)));
        }
    } else if (!trimmed.empty() && trimmed.front() != ';' && trimmed.front() != '#') {
        // The search runs on the untrimmed text, so valueAt is an offset into the whole line,
        // leading blanks included.
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos) {
            const std::string_view key = Trim(std::string_view(text).substr(0, equals));
            if (!key.empty()) {
                line.kind = LineKind::kKey;
                line.name = std::string(key);
                line.valueAt = equals + 1;
            }
        }
    }
    line.text = std::move(text);
    return line;
}

// Lines are joined with the recorded line end, and the last line gets one only when the parsed
// text ended with one.
std::string IniDocument::Text() const {
    std::string text;
    if (m_byteOrderMark) text += kByteOrderMark;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        text += m_lines[i].text;
        if (i + 1 < m_lines.size() || m_endsWithLineEnd) text += m_lineEnd;
    }
    return text;
}

// Returns the key's line with `found` set, or else the line to insert after: the section header or
// the last non-blank line of the first block of that section. When the section is absent it
// returns nothing. For "[A]", "x=1", "", "[B]" and a new key in A, the result is 1.
std::optional<std::size_t> IniDocument::Locate(std::string_view section, std::string_view key,
                                               bool& found) const {
    found = false;
    std::optional<std::size_t> insertAfter;
    bool inSection = false;
    bool firstBlockDone = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == LineKind::kSection) {
            // Leaving a matching block ends the first block, so later blocks of the same name are
            // still searched for the key but are never used for inserting.
            if (inSection) firstBlockDone = true;
            inSection = EqualsIgnoringCase(line.name, section);
            if (inSection && !insertAfter) insertAfter = i;
            continue;
        }
        if (!inSection) continue;
        if (line.kind == LineKind::kKey && EqualsIgnoringCase(line.name, key)) {
            found = true;
            return i;
        }
        // New keys go after the last non-blank line of the section's first block.
        if (!firstBlockDone && !Trim(line.text).empty()) insertAfter = i;
    }
    return insertAfter;
}

// Nothing when the key is absent; otherwise the text after '=', still encoded and untrimmed, for
// DecodeValue.
std::optional<std::string> IniDocument::RawValue(std::string_view section, std::string_view key) const {
    bool found = false;
    const std::optional<std::size_t> at = Locate(section, key, found);
    if (!found) return std::nullopt;
    const Line& line = m_lines[*at];
    return line.text.substr(line.valueAt);
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    bool found = false;
    const std::optional<std::size_t> at = Locate(section, key, found);
    if (found) {
        Line& line = m_lines[*at];
        // The line is rebuilt from the stored name, so the spacing around '=' and any trailing
        // comment on that line are lost.
        line.text = line.name + "=" + EncodeValue(value);
        line.valueAt = line.name.size() + 1;
        return;
    }
    Line added = ParseLine(std::string(key) + "=" + EncodeValue(value));
    if (at) {
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(*at + 1), std::move(added));
        return;
    }
    // For a new section, a blank line separates it from non-blank text above; afterwards the
    // document ends with a line end.
    if (!m_lines.empty() && !Trim(m_lines.back().text).empty()) m_lines.push_back(ParseLine(""));
    m_lines.push_back(ParseLine("[" + std::string(section) + "]"));
    m_lines.push_back(std::move(added));
    m_endsWithLineEnd = true;
}

// Nothing for an escape outside the Unicode range or for a typed '@Name(' value. For instance, `"a
// b" ;c` decodes to "a b", because the quotes are dropped and an unquoted ';' ends the value.
std::optional<std::string> IniDocument::DecodeValue(std::string_view raw) {
    raw = Trim(raw);
    std::string out;
    std::size_t keptLength = 0;  // quoted or escaped text is never trimmed away
    bool inQuotes = false;
    std::size_t at = 0;
    while (at < raw.size()) {
        const char c = raw[at++];
        if (c == '"') {
            inQuotes = !inQuotes;
            keptLength = out.size();
        } else if (c == ';' && !inQuotes) {
            break;
        } else if (c == '\\' && at < raw.size()) {
            const char letter = raw[at++];
            if (letter == 'x' || (letter >= '0' && letter <= '7')) {
                // For octal the letter is itself the first digit, so `at` steps back to read it;
                // "\101" gives 65, 'A'.
                if (letter != 'x') --at;
                const uint32_t codePoint =
                    letter == 'x' ? ReadEscapeNumber(raw, at, 16, 8) : ReadEscapeNumber(raw, at, 8, 3);
                if (!AppendCodePoint(out, codePoint)) return std::nullopt;
            } else if (const char plain = SimpleEscape(letter); plain != 0) {
                out += plain;
            } else {
                // Not an escape (a hand-written path, say): both characters stand as written.
                out += c;
                out += letter;
            }
            keptLength = out.size();
        } else {
            out += c;
            if (inQuotes) keptLength = out.size();
        }
    }
    while (out.size() > keptLength && IsBlank(out.back())) out.pop_back();

    // "@@x" gives "@x", undoing the '@' that EncodeValue doubles.
    if (out.starts_with("@@")) return out.substr(1);
    // "@ByteArray(" is 11 characters long, and what lies between it and the last ')' comes back as
    // text.
    if (out.starts_with("@ByteArray(") && out.ends_with(")")) {
        return out.substr(11, out.size() - 12);
    }
    if (out.starts_with("@")) {
        // "@Variant(", "@Rect(", "@DateTime(" ...: a value of another type than text.
        std::size_t letters = 1;
        while (letters < out.size() && ((out[letters] >= 'A' && out[letters] <= 'Z') ||
                                        (out[letters] >= 'a' && out[letters] <= 'z'))) {
            ++letters;
        }
        // "@Rect(0 0 1 1)" gives nothing, while "@abc" without a '(' stays text.
        if (letters > 1 && letters < out.size() && out[letters] == '(') return std::nullopt;
    }
    return out;
}

// Leading '@' is doubled, control characters and quotes are escaped, and the result is quoted when
// it holds ';', ',' or '=' or starts or ends with a space; "a;b" becomes "\"a;b\"".
std::string IniDocument::EncodeValue(std::string_view value) {
    std::string out;
    if (value.starts_with("@")) out += '@';
    bool needsQuotes = false;
    bool escapeHexDigit = false;  // after "\xhh" a hex digit would be read as part of it
    for (const char c : value) {
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        const auto byte = static_cast<uint8_t>(c);
        // The flag is not reset on this path, so a run of hex digits after an escape is escaped
        // one by one: "\x01" followed by "ab" becomes \x01\x61\x62.
        if (escapeHexDigit && HexDigit(c) >= 0) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0Fu];
            continue;
        }
        escapeHexDigit = false;
        switch (c) {
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\v':
                out += "\\v";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (byte < 0x20u || byte == 0x7Fu) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\x";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0x0Fu];
                    escapeHexDigit = true;
                } else {
                    out += c;
                }
        }
    }
    // The space test runs on the encoded text, and the quotes keep DecodeValue's trim from
    // removing those spaces.
    if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) {
        out = "\"" + out + "\"";
    }
    return out;
}

}  // namespace qrn::window::prefs
