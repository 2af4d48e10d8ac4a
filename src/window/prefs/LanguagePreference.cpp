/*
 * Turns the stored System/LanguageID into a language identifier and back, with DecimalNumber as
 * the strict parser between them.
 */
#include "window/prefs/LanguagePreference.h"

#include <optional>

#include "window/prefs/LanguageTable.h"
#include "window/prefs/PreferenceKeys.h"
#include "window/prefs/PreferenceStore.h"
#include "window/prefs/PrefsTrace.h"

namespace qrn::window::prefs {

namespace {

// Only digits are taken, with no sign or blanks, and at most nine of them, so value * 10 cannot
// overflow 32 bits (999999999 fits); "01033" gives 1033.
std::optional<uint32_t> DecimalNumber(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

}  // namespace

uint16_t LanguagePreference::Read(const PreferenceStore& store, uint16_t userLanguage) {
    // The fallback is the word for the user's language itself, so a missing key or file takes the
    // same path as that stored value.
    const std::string value = store.ReadString(kSectionSystem, kKeyLanguageId, kLanguageFromUser);
    if (value == kLanguageFromUser) return userLanguage;
    const std::optional<uint32_t> number = DecimalNumber(value);
    if (!number || *number > 0xFFFFu) {
        PREFS_TRACE(
            "LanguagePreference::Read() - LanguageID \"%s\" is no language, the user's language used\n",
            value.c_str());
        return userLanguage;
    }
    const auto language = static_cast<uint16_t>(*number);
    // Primary language 0 means the user's language: 1024 & 0x3FF is 0; 3082 keeps its value, as
    // its primary language is 10.
    if (LanguageTable::PrimaryLanguage(language) == 0) return userLanguage;
    return language;
}

// Plain decimal without padding, the form DecimalNumber reads back.
std::string LanguagePreference::Format(uint16_t language) {
    return std::to_string(language);
}

}  // namespace qrn::window::prefs
