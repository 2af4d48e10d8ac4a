#pragma once
// Where the preferences are kept: string values by section and key. The window logic reads and
// writes through this, one key at a time, on the window's thread; IniPreferenceStore keeps them
// in the preferences file, the tests in memory.
#include <string>
#include <string_view>

namespace qrn::window::prefs {

class PreferenceStore {
public:
    // The longest value a key may hold, in characters; a longer one is not used.
    static constexpr std::size_t kMaxValueCharacters = 259;

    virtual ~PreferenceStore() = default;

    // The key's value, or `fallback` when the key is missing or its value cannot be used.
    virtual std::string ReadString(std::string_view section, std::string_view key,
                                   std::string_view fallback) const = 0;
    // Stores the value; false when it could not be stored (the caller reports it).
    virtual bool WriteString(std::string_view section, std::string_view key, std::string_view value) = 0;

    // The key read as a decimal integer: leading blanks skipped, then an optional '-' and digits;
    // `fallback` when the value has no digits, 0 when it is negative (a count or a flag is never
    // negative), the largest int when it is larger.
    int ReadInteger(std::string_view section, std::string_view key, int fallback) const;

    // Whether `value` may be stored: valid UTF-8 of at most kMaxValueCharacters characters.
    static bool IsStorableValue(std::string_view value);
    static bool IsValidUtf8(std::string_view text);
    // The number of characters (code points) of valid UTF-8 text.
    static std::size_t CharacterCount(std::string_view utf8);
};

}  // namespace qrn::window::prefs
