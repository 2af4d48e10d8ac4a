/*
 * Maps a locale name to one of the string tables' languages. The codeset and modifier are cut off,
 * language and territory are split at '_' and lowered, and the language is looked up, Chinese
 * alone also by territory. FromVariables picks whose value is used, and OfThisProcess feeds it the
 * environment.
 */
#include "window/prefs/LocaleLanguage.h"

#include <array>
#include <cstdlib>
#include <string>

#include "window/prefs/LanguageTable.h"

namespace qrn::window::prefs {

namespace {

// Only ASCII A to Z are changed; other bytes, UTF-8 ones included, pass through.
std::string Lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

struct LanguageCode {
    std::string_view code;
    uint16_t language;
};

// Languages whose every territory shares one table.
constexpr std::array<LanguageCode, 11> kByLanguage = {{
    {"ar", LanguageTable::kArabic},
    {"es", LanguageTable::kSpanish},
    {"cs", LanguageTable::kCzech},
    {"de", LanguageTable::kGerman},
    {"en", LanguageTable::kEnglish},
    {"fr", LanguageTable::kFrench},
    {"ja", LanguageTable::kJapanese},
    {"ko", LanguageTable::kKorean},
    {"pt", LanguageTable::kPortugueseBrazil},
    {"ru", LanguageTable::kRussian},
    {"tr", LanguageTable::kTurkish},
}};

// Chinese is written in traditional characters in Taiwan, Hong Kong and Macao, in simplified
// ones elsewhere.
constexpr std::array<std::string_view, 3> kTraditionalChineseTerritories = {"tw", "hk", "mo"};

}  // namespace

uint16_t LocaleLanguage::FromLocaleName(std::string_view locale) {
    // Everything from the first '.' or '@' is dropped; with neither present, substr(npos) keeps
    // the whole name.
    const std::size_t end = locale.find_first_of(".@");
    const std::string_view name = locale.substr(0, end);
    const std::size_t underscore = name.find('_');
    const std::string language = Lowered(name.substr(0, underscore));
    // No '_' means no territory: "zh.UTF-8" yields language "zh" and an empty territory, hence
    // simplified Chinese.
    const std::string territory =
        underscore == std::string_view::npos ? std::string() : Lowered(name.substr(underscore + 1));

    if (language == "zh") {
        for (const std::string_view traditional : kTraditionalChineseTerritories) {
            if (territory == traditional) return LanguageTable::kChineseTraditional;
        }
        return LanguageTable::kChineseSimplified;
    }
    // The territory is ignored outside Chinese: "pt_PT" gets the Brazilian table and "es_MX" gets
    // 10.
    for (const LanguageCode& entry : kByLanguage) {
        if (language == entry.code) return entry.language;
    }
    // Unknown languages, "C", "POSIX" and an empty name all end here.
    return LanguageTable::kEnglish;
}

uint16_t LocaleLanguage::FromVariables(const char* lcAll, const char* lcMessages, const char* lang) {
    // The first variable that is set and not empty decides, even when it names no table language:
    // LC_ALL=C gives English whatever LANG holds.
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value != nullptr && value[0] != '\0') return FromLocaleName(value);
    }
    return LanguageTable::kEnglish;
}

uint16_t LocaleLanguage::OfThisProcess() {
    return FromVariables(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace qrn::window::prefs
