#pragma once
// The sections and keys of the preferences file, as the file spells them.
#include <string_view>

namespace qrn::window::prefs {

inline constexpr std::string_view kSectionSystem = "System";
inline constexpr std::string_view kKeyLanguageId = "LanguageID";

inline constexpr std::string_view kSectionGoogleMap = "GoogleMap";
inline constexpr std::string_view kKeyEnable = "Enable";  // also in GSensor
inline constexpr std::string_view kKeySelect = "Select";
inline constexpr std::string_view kKeyShowInfo = "ShowInfo";

inline constexpr std::string_view kSectionGSensor = "GSensor";

inline constexpr std::string_view kSectionFolderPath = "FolderPath";
inline constexpr std::string_view kKeyPath = "Path";

// The language value that stands for "the user's own language".
inline constexpr std::string_view kLanguageFromUser = "NULL";

}  // namespace qrn::window::prefs
