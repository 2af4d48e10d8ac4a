#pragma once
// The languages of the user interface: the thirteen string tables, and the list the toolbox
// offers, in its order, with the names it shows and the identifiers it stores.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qrn::window::prefs {

class LanguageTable {
public:
    struct Choice {
        std::string_view name;
        uint16_t language;
    };

    static constexpr uint16_t kArabic = 1;  // stored under the primary language only
    static constexpr uint16_t kSpanish = 10;
    static constexpr uint16_t kChineseTraditional = 1028;
    static constexpr uint16_t kCzech = 1029;
    static constexpr uint16_t kGerman = 1031;
    static constexpr uint16_t kEnglish = 1033;
    static constexpr uint16_t kFrench = 1036;
    static constexpr uint16_t kJapanese = 1041;
    static constexpr uint16_t kKorean = 1042;
    static constexpr uint16_t kPortugueseBrazil = 1046;
    static constexpr uint16_t kRussian = 1049;
    static constexpr uint16_t kTurkish = 1055;
    static constexpr uint16_t kChineseSimplified = 2052;

    // The languages that have a string table, by the identifier the table is stored under.
    static constexpr std::array<uint16_t, 13> kTableLanguages = {
        kArabic,   kSpanish, kChineseTraditional, kCzech,   kGerman,  kEnglish,          kFrench,
        kJapanese, kKorean,  kPortugueseBrazil,   kRussian, kTurkish, kChineseSimplified};

    // The toolbox's language list, in the order shown; all of them may be chosen.
    static constexpr std::array<Choice, 13> kChoices = {{
        {"العربية", 14337},
        {"中文(简体)", kChineseSimplified},
        {"中文(繁體)", kChineseTraditional},
        {"český", kCzech},
        {"English", kEnglish},
        {"française", kFrench},
        {"Deutsch(Deutschland)", kGerman},
        {"日本語", kJapanese},
        {"한국의", kKorean},
        {"Português(Brasil)", kPortugueseBrazil},
        {"русский", kRussian},
        {"español", 1034},
        {"Türk", kTurkish},
    }};

    // The primary language of an identifier (its low ten bits).
    static constexpr uint16_t PrimaryLanguage(uint16_t language) { return language & 0x3FFu; }

    // The toolbox entry that shows `language`: the entry with that identifier, else the one with
    // the same primary language (10, Spanish, shows as "español"); nothing when none has.
    static std::optional<std::size_t> ChoiceIndex(uint16_t language);
};

}  // namespace qrn::window::prefs
