/*
 * Finds the toolbox entry for a language identifier in two passes over kChoices.
 */
#include "window/prefs/LanguageTable.h"

namespace qrn::window::prefs {

std::optional<std::size_t> LanguageTable::ChoiceIndex(uint16_t language) {
    for (std::size_t i = 0; i < kChoices.size(); ++i) {
        if (kChoices[i].language == language) return i;
    }
    // The exact pass must come first: 1028 and 2052 share primary language 4, so 1028 would
    // otherwise match simplified Chinese at index 1.
    for (std::size_t i = 0; i < kChoices.size(); ++i) {
        if (PrimaryLanguage(kChoices[i].language) == PrimaryLanguage(language)) return i;
    }
    return std::nullopt;
}

}  // namespace qrn::window::prefs
