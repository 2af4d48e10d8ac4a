/*
 * MemoryPreferenceStore keeps preferences in a map for the tests, which fill `values` directly. A
 * read of an absent key returns the caller's fallback. Each write is appended to `writes` before
 * the failure check, so the log also keeps attempts on keys listed in `failingKeys`. Such an
 * attempt returns false and leaves `values` unchanged, which lets tests check both the order of
 * writes and their effect.
 */
#pragma once
// Preferences held in memory, with chosen keys whose writes fail; every write asked for is kept.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "window/prefs/PreferenceStore.h"

namespace qrn::window::prefs::test {

class MemoryPreferenceStore : public PreferenceStore {
public:
    using Key = std::pair<std::string, std::string>;  // section, key

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const override {
        const auto found = values.find(Key(section, key));
        return found == values.end() ? std::string(fallback) : found->second;
    }

    bool WriteString(std::string_view section, std::string_view key, std::string_view value) override {
        writes.push_back({std::string(section), std::string(key), std::string(value)});
        // A failing key is refused after it has been logged, so its value in `values` stays as it
        // was.
        if (failingKeys.count(Key(section, key)) != 0) return false;
        values[Key(section, key)] = std::string(value);
        return true;
    }

    struct Write {
        std::string section;
        std::string key;
        std::string value;
        bool operator==(const Write&) const = default;
    };

    std::map<Key, std::string> values;
    std::set<Key> failingKeys;
    std::vector<Write> writes;
};

}  // namespace qrn::window::prefs::test
