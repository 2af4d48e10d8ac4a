#pragma once
// Filling the string table's texts: they carry printf conversions, filled here without handing
// a translated text to printf as its format.
#include <string>
#include <string_view>

namespace qrn::window {

// The text with its first "%s" replaced by `value` ("%%" stays as it is).
std::string FillText(std::string_view text, std::string_view value);

// A text naming a drive by its letter ("... your disk is %c:\ .") with the drive's name in place
// of the letter, the colon and the backslash.
std::string FillDriveText(std::string_view text, std::string_view driveName);

}  // namespace qrn::window
