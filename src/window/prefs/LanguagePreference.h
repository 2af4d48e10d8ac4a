#pragma once
// The language of a run, from System/LanguageID: "NULL" (also the value of a missing key or
// file) stands for the user's own language; a decimal identifier is used as it is, even when no
// table has it: the string table then serves it from its primary language's table or, failing
// that, in English. A value that is no identifier (not a decimal number, 0 or over 65535) and
// an identifier of the neutral primary language 0 (1024 is "the user's default" on the system
// these files come from) give the user's own language too, the former with a trace.
#include <cstdint>
#include <string>

namespace qrn::window::prefs {

class PreferenceStore;

class LanguagePreference {
public:
    // `userLanguage` is the user's own language (LocaleLanguage).
    static uint16_t Read(const PreferenceStore& store, uint16_t userLanguage);
    // The language as the file stores it.
    static std::string Format(uint16_t language);
};

}  // namespace qrn::window::prefs
