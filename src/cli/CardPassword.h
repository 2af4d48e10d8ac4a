#pragma once
// The card password check that runs before a card's recordings are opened, as the desktop
// application runs it when it opens a card.
#include <string>

namespace qrn::cli {

// Checks `password` against the card; 0 when accepted, else the exit code with the
// user's message printed.
int CheckCardPassword(const std::string& driveText, const std::string& password);
// Prints the message of a password check result and gives its exit code.
int ReportPasswordResult(int result, const std::string& driveText);

}  // namespace qrn::cli
