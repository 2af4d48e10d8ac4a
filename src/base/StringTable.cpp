/*
 * Parses the compiled-in tables once into a map keyed by language. Texts are looked up with a
 * fallback to the primary language and then to English, and translated format strings are checked
 * against the English text before Format uses them. Parse splits the table into lines, skips
 * comments and blank lines, and validates the id and the escapes; a faulty line is recorded and
 * skipped, and parsing goes on. Find serves both Text and Has, and FormatText compares the lists
 * that Conversions extracts.
 */
#include "base/StringTable.h"

#include <charconv>

#include "base/EmbeddedStringTable.h"
#include "base/Trace.h"

namespace qrn {
namespace {

// Keeps the low ten bits of a language identifier, which are its primary language.
constexpr uint16_t kPrimaryLanguageMask = 0x3FF;
constexpr int32_t kLargestId = 65535;  // string-table ids are 16-bit

// The compiled-in tables, parsed once; a faulty line is traced and left out.
const std::map<uint16_t, StringTable::Parsed>& Tables() {
    // A function-local static: the first caller builds the map, and C++ makes concurrent first
    // callers wait for it. The tables are therefore parsed once and only read afterwards.
    static const std::map<uint16_t, StringTable::Parsed> tables = [] {
        std::map<uint16_t, StringTable::Parsed> parsed;
        for (std::size_t i = 0; i < kEmbeddedStringTableCount; ++i) {
            const EmbeddedStringTable& table = kEmbeddedStringTables[i];
            // Assigning through parsed[...] means a later table with the same language replaces an
            // earlier one.
            StringTable::Parsed& entry = parsed[table.language] =
                StringTable::Parse(std::string_view(table.text, table.size));
            for (const std::string& error : entry.errors)
                BASE_TRACE("StringTable - table %u: %s\n", static_cast<unsigned>(table.language),
                           error.c_str());
        }
        return parsed;
    }();
    return tables;
}

// The text of a line after its tab with the escapes replaced; false on an unknown escape or a
// backslash at the end.
bool Unescape(std::string_view raw, std::string* text) {
    text->clear();
    text->reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            *text += raw[i];
            continue;
        }
        // Steps past the backslash; a backslash as the last character has nothing to escape, so
        // the line fails.
        if (++i == raw.size()) return false;
        switch (raw[i]) {
            case 'n':
                *text += '\n';
                break;
            case 't':
                *text += '\t';
                break;
            case '\\':
                *text += '\\';
                break;
            default:
                return false;
        }
    }
    return true;
}

std::string LineError(std::size_t line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

StringTable::Parsed StringTable::Parse(std::string_view table) {
    Parsed parsed;
    std::size_t lineNumber = 0;
    while (!table.empty()) {
        ++lineNumber;
        const std::size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        // The last line may lack its newline: find then gives npos, substr takes the rest, and
        // removing the whole table ends the loop.
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
        // Strips a carriage return so that tables saved with CRLF line ends parse the same way.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;

        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            parsed.errors.push_back(LineError(lineNumber, "no tab after the id"));
            continue;
        }
        int32_t id = 0;
        const std::string_view idText = line.substr(0, tab);
        const auto [rest, status] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
        // from_chars must consume the whole id text. "12a" stops early, and "0" or "70000" fall
        // outside 1..65535; all three are rejected as bad ids.
        if (status != std::errc() || rest != idText.data() + idText.size() || id < 1 || id > kLargestId) {
            parsed.errors.push_back(LineError(lineNumber, "bad id \"" + std::string(idText) + "\""));
            continue;
        }
        std::string text;
        if (!Unescape(line.substr(tab + 1), &text)) {
            parsed.errors.push_back(
                LineError(lineNumber, "bad escape in the text of id " + std::to_string(id)));
            continue;
        }
        // emplace keeps the first text of an id; a later duplicate is only reported.
        if (!parsed.texts.emplace(id, std::move(text)).second)
            parsed.errors.push_back(LineError(lineNumber, "duplicate id " + std::to_string(id)));
    }
    return parsed;
}

const StringTable::Parsed* StringTable::Table(uint16_t language) {
    const auto& tables = Tables();
    const auto found = tables.find(language);
    return found == tables.end() ? nullptr : &found->second;
}

uint16_t StringTable::TableLanguage(uint16_t language) {
    if (Table(language) != nullptr) return language;
    // With no table of its own, 0x0C0A is tried as 0x0C0A & 0x3FF = 0x000A before falling back to
    // English.
    const auto primary = static_cast<uint16_t>(language & kPrimaryLanguageMask);
    if (Table(primary) != nullptr) return primary;
    return kEnglish;
}

namespace {

const std::string* Find(int32_t id, uint16_t language) {
    // English is searched again so that an id missing from a translated table still resolves. When
    // TableLanguage is already English, both passes search the same table.
    for (const uint16_t candidate : {StringTable::TableLanguage(language), StringTable::kEnglish}) {
        const StringTable::Parsed* table = StringTable::Table(candidate);
        if (table == nullptr) continue;
        const auto found = table->texts.find(id);
        if (found != table->texts.end()) return &found->second;
    }
    return nullptr;
}

}  // namespace

std::string_view StringTable::Text(int32_t id, uint16_t language) {
    const std::string* text = Find(id, language);
    // The empty literal keeps the view's data a terminated C string, as the map's std::strings
    // already are.
    return text != nullptr ? std::string_view(*text) : std::string_view("");
}

bool StringTable::Has(int32_t id, uint16_t language) {
    return Find(id, language) != nullptr;
}

std::vector<std::string> StringTable::Conversions(std::string_view format) {
    std::vector<std::string> conversions;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        // "%%" is skipped as a pair so that its second percent sign does not start a conversion.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        // Flags, width, precision and length modifiers run up to the conversion letter.
        std::size_t end = i + 1;
        // For "%03d", the loop passes '0' and '3' and stops at 'd', which the next step includes,
        // giving "%03d".
        while (end < format.size() &&
               std::string_view("-+ #0123456789.*hlLqjzt").find(format[end]) != std::string_view::npos)
            ++end;
        // A '%' at the very end yields just "%", and "%0" at the end yields "%0", because no
        // conversion letter follows.
        if (end < format.size()) ++end;
        conversions.emplace_back(format.substr(i, end - i));
        // Leaves i on the conversion's last character, so the loop's ++i moves past it.
        i = end - 1;
    }
    return conversions;
}

std::string_view StringTable::FormatText(int32_t id, uint16_t language) {
    const std::string_view english = Text(id, kEnglish);
    const std::string_view text = Text(id, language);
    // An equal data pointer means the text is the English text itself, so there is nothing to
    // compare. Otherwise the conversions must match in sequence: "%s %d" against "%d %s" differs,
    // and English is returned.
    if (text.data() == english.data() || Conversions(text) == Conversions(english)) return text;
    BASE_TRACE("StringTable::FormatText() - text %d of language %u has other conversions than English\n", id,
               static_cast<unsigned>(language));
    return english;
}

std::string StringTable::WithDrive(std::string_view text, std::string_view drive) {
    std::string filled(text);
    // The longer form, "%c:" with its backslash, is tried first so that a text containing it loses
    // all three characters; only the first occurrence is replaced.
    for (const std::string_view conversion : {std::string_view("%c:\\"), std::string_view("%c")}) {
        const std::size_t at = filled.find(conversion);
        if (at == std::string::npos) continue;
        filled.replace(at, conversion.size(), drive);
        break;
    }
    return filled;
}

std::vector<uint16_t> StringTable::Languages() {
    std::vector<uint16_t> languages;
    // std::map iterates in key order, which gives the increasing order.
    for (const auto& [language, table] : Tables()) languages.push_back(language);
    return languages;
}

}  // namespace qrn
