/*
 * Reads integers from stored strings and decides whether a string may be stored. ReadInteger
 * parses text that the derived store's ReadString returns. IsStorableValue chains the UTF-8 check,
 * a NUL search and a character count.
 */
#include "window/prefs/PreferenceStore.h"

#include <climits>
#include <cstdint>

namespace qrn::window::prefs {

// An empty fallback means a missing key and an empty value both reach the digit check below and
// return `fallback`.
int PreferenceStore::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
    const std::string text = ReadString(section, key, "");
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    // A value with no digit after the optional sign gives the fallback, so "abc", "" and " -" all
    // return `fallback`.
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return fallback;
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // The check runs after each digit, so the long long never goes beyond one digit past
        // INT_MAX and cannot overflow: "99999999999" gives INT_MAX and "-99999999999" gives 0.
        if (value > INT_MAX) return negative ? 0 : INT_MAX;
    }
    // Parsing stops at the first non-digit, so "42px" gives 42 and "-7" gives 0.
    return negative ? 0 : static_cast<int>(value);
}

bool PreferenceStore::IsValidUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<uint8_t>(text[at]);
        std::size_t length = 0;
        uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // Leads 0xC0 and 0xC1 can only encode values below 0x80, so they are rejected up front by
        // starting the range at 0xC2.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07u;
        } else {
            return false;  // a continuation byte, an overlong two-byte lead or beyond U+10FFFF
        }
        // The sequence must fit in the bytes left. A lone 0xE2 at the end fails here, before any
        // byte beyond the end is read.
        if (text.size() - at < length) return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<uint8_t>(text[at + i]);
            if ((next & 0xC0u) != 0x80u) return false;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // Two-byte forms need no check here because their overlong leads were already rejected.
        // Example: E0 80 80 decodes to 0, which is below 0x800, so it fails as overlong.
        const uint32_t smallest = length == 3 ? 0x800u : 0x10000u;
        if (length > 2 && codePoint < smallest) return false;            // overlong
        if (codePoint >= 0xD800u && codePoint <= 0xDFFFu) return false;  // UTF-16 surrogate
        // Reached only through lead 0xF4. For example, F4 90 80 80 decodes to 0x110000.
        if (codePoint > 0x10FFFFu) return false;
        at += length;
    }
    return true;
}

// Counts every byte that is not a continuation byte (10xxxxxx). This equals the number of code
// points only for valid UTF-8: C3 A9 ("é") counts 1.
std::size_t PreferenceStore::CharacterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (const char byte : utf8) {
        if ((static_cast<uint8_t>(byte) & 0xC0u) != 0x80u) ++count;
    }
    return count;
}

// The UTF-8 check runs first, so CharacterCount gets only valid text.
bool PreferenceStore::IsStorableValue(std::string_view value) {
    // A NUL would end the value early for every C-string reader of the file.
    return IsValidUtf8(value) && value.find('\0') == std::string_view::npos &&
           CharacterCount(value) <= kMaxValueCharacters;
}

}  // namespace qrn::window::prefs
