#pragma once
// The user-visible texts by id and language, compiled in from resources/strings/<language>.tsv.
// A table is UTF-8 text, one entry a line: the decimal id, a tab, the text (\n, \t and \\ stand
// for a line break, a tab and a backslash); lines starting with '#' and empty lines are skipped.
//
// A language without a table of its own is served by the table of its primary language (the
// low ten bits of the identifier: the Arabic and Spanish tables are stored that way), and else
// by English; an id missing from a language's table is taken from English too.
//
// Texts with printf conversions are filled through Format, which uses a language's text only
// when it carries the English conversions (in order and kind); a table is outside data, and a
// mistranslated "%s" must not read a number as a pointer.
//
// Threads: every operation may be called from any thread; the tables are parsed once, on first
// use, and never change afterwards.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qrn {

class StringTable {
public:
    static constexpr uint16_t kEnglish = 1033;

    struct Parsed {
        std::map<int32_t, std::string> texts;
        // One line per fault ("line 7: duplicate id 302"); a faulty line adds no text.
        std::vector<std::string> errors;
    };

    // Parses the text of one table.
    static Parsed Parse(std::string_view table);

    // The text of `id` in `language` (with the fallbacks above); empty when no table holds it.
    // The view's data is always a terminated C string.
    static std::string_view Text(int32_t id, uint16_t language = kEnglish);
    static bool Has(int32_t id, uint16_t language = kEnglish);
    // The language whose table serves `language`: itself, its primary language or English.
    static uint16_t TableLanguage(uint16_t language);
    // The languages that have a table of their own, in increasing order.
    static std::vector<uint16_t> Languages();
    // What parsing a compiled-in table found; null when `language` has no table of its own.
    static const Parsed* Table(uint16_t language);

    // The printf conversions of `format` in order, each as written ("%s", "%03d", "%.3f");
    // "%%" is no conversion.
    static std::vector<std::string> Conversions(std::string_view format);
    // The text of `id` in `language` when its conversions are those of the English text, else
    // the English text.
    static std::string_view FormatText(int32_t id, uint16_t language = kEnglish);
    // The text of `id` filled with `args` as printf fills it (numbers, characters and C strings);
    // without arguments, the text as it stands.
    template <typename... Args>
    static std::string Format(int32_t id, uint16_t language, Args... args) {
        static_assert(((std::is_arithmetic_v<Args> || std::is_same_v<Args, const char*>)&&...),
                      "printf takes numbers, characters and C strings");
        if constexpr (sizeof...(Args) == 0) {
            return std::string(FormatText(id, language));
        } else {
            const std::string format(FormatText(id, language));
            const int size = std::snprintf(nullptr, 0, format.c_str(), args...);
            if (size <= 0) return {};
            std::string text(static_cast<std::size_t>(size) + 1, '\0');
            std::snprintf(text.data(), text.size(), format.c_str(), args...);
            text.resize(static_cast<std::size_t>(size));
            return text;
        }
    }
    // `text` with the drive conversion (the drive letter and root "%c:" plus a backslash of the
    // recorder's own texts, or a bare "%c") replaced by the drive's name, such as "/dev/sdb".
    static std::string WithDrive(std::string_view text, std::string_view drive);
};

}  // namespace qrn
