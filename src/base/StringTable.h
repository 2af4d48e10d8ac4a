#pragma once
// The user-visible texts by id and language, compiled in from resources/strings/<language>.tsv.
// A table is UTF-8 text, one entry a line: the decimal id, a tab, the text (\n, \t and \\ stand
// for a line break, a tab and a backslash); lines starting with '#' and empty lines are skipped.
//
// A language without a table of its own is served by the table of its primary language (the
// low ten bits of the identifier: the Arabic and Spanish tables are stored that way), and else
// by English; an id missing from a language's table is taken from English too.
//
// Threads: every operation may be called from any thread; the tables are parsed once, on first
// use, and never change afterwards.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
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
    static std::string_view Text(int32_t id, uint16_t language = kEnglish);
    static bool Has(int32_t id, uint16_t language = kEnglish);
    // The language whose table serves `language`: itself, its primary language or English.
    static uint16_t TableLanguage(uint16_t language);
    // The languages that have a table of their own, in increasing order.
    static std::vector<uint16_t> Languages();
    // What parsing a compiled-in table found; null when `language` has no table of its own.
    static const Parsed* Table(uint16_t language);
};

}  // namespace qrn
