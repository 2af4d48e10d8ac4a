#pragma once
// The preferences kept in an INI file (IniDocument gives the form). The file is read again for
// every key, as the keys are few and read at a few moments; it is created, with its folder, by
// the first write. A missing file or key gives the caller's default without a trace; a file that
// cannot be read (a folder, no permission, too large) or a value that cannot be used (over
// kMaxValueCharacters characters, not UTF-8, of another type) gives the default and a trace.
//
// A write replaces the file through a temporary file in the same folder, so that a failed or
// interrupted write never leaves it half written; the other lines stay as they were. A file
// that exists but cannot be read is never replaced, as that would lose its other keys.
#include <optional>
#include <string>

#include "window/prefs/IniDocument.h"
#include "window/prefs/PreferenceStore.h"

namespace qrn::window::prefs {

class IniPreferenceStore : public PreferenceStore {
public:
    // A file larger than this is no preferences file and is not read.
    static constexpr std::size_t kMaxFileBytes = 1 << 20;

    explicit IniPreferenceStore(std::string path);

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const override;
    bool WriteString(std::string_view section, std::string_view key, std::string_view value) override;

    const std::string& Path() const { return m_path; }

private:
    enum class LoadResult { kLoaded, kMissing, kUnreadable };
    LoadResult Load(IniDocument& document) const;
    bool Replace(const std::string& target, const std::string& text) const;

    std::string m_path;
};

}  // namespace qrn::window::prefs
