#pragma once
#include <string>

namespace qrn::cli {

// Prints the user's message for a card attach result (QDiskSystem::Init) and gives the exit code.
int ReportInitResult(int result, const std::string& driveText);
// "Please make sure your disk is /dev/sdb ." with the drive's name.
std::string MakeSureDiskText(const std::string& driveText);
// The refused-privilege message, with a hint at what the drive needs.
void PrintNoPrivilege(const std::string& driveText);

}  // namespace qrn::cli
