#pragma once
// The user's own language, from the locale as Linux programs find it: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty, of the form language[_territory][.codeset]
// [@modifier]. It is mapped to the language of one of the thirteen string tables; a locale whose
// language has no table ("C", "POSIX", Italian, ...) gets English, the language every table
// falls back to.
#include <cstdint>
#include <string_view>

namespace qrn::window::prefs {

class LocaleLanguage {
public:
    // The table language for one locale name ("zh_TW.UTF-8" gives 1028).
    static uint16_t FromLocaleName(std::string_view locale);
    // The table language for the three variables' values (each may be null).
    static uint16_t FromVariables(const char* lcAll, const char* lcMessages, const char* lang);
    // The same for this process's environment.
    static uint16_t OfThisProcess();
};

}  // namespace qrn::window::prefs
