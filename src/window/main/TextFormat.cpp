/*
 * Substitutes a value for the first matching printf conversion by plain search and splice, so no
 * translated text is ever used as a format.
 */
#include "window/main/TextFormat.h"

namespace qrn::window {

namespace {

// Only the first match is replaced, and text without the conversion comes back unchanged; "Saved
// %s." with "a.jpg" gives "Saved a.jpg.".
std::string ReplaceFirst(std::string_view text, std::string_view conversion, std::string_view value) {
    const std::size_t at = text.find(conversion);
    if (at == std::string_view::npos) return std::string(text);
    std::string filled(text.substr(0, at));
    filled += value;
    filled += text.substr(at + conversion.size());
    return filled;
}

}  // namespace

std::string FillText(std::string_view text, std::string_view value) {
    return ReplaceFirst(text, "%s", value);
}

std::string FillDriveText(std::string_view text, std::string_view driveName) {
    if (text.find("%c:\\") != std::string_view::npos) return ReplaceFirst(text, "%c:\\", driveName);
    if (text.find("%c:") != std::string_view::npos) return ReplaceFirst(text, "%c:", driveName);
    return ReplaceFirst(text, "%c", driveName);
}

}  // namespace qrn::window
