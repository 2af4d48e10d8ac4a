#pragma once
#include <string>

namespace qrn::cli {

// Turns a CARD argument into the drive text of a drive-list entry: a regular file joins the
// list as a card image; a block device must already be on it (a removable whole disk).
// Returns false with the reason in *error.
bool ResolveCard(const std::string& argument, std::string* driveText, std::string* error);

// When `lastError` says another program holds the card's writer lock, prints so and gives
// true; the command then exits with kExitFailed.
bool ReportedCardBusy(int lastError);

}  // namespace qrn::cli
