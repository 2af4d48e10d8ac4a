#pragma once
// How the commands that read a SOURCE (ls, play) take their arguments: one block device or
// one regular file other than an AVI file is a card (an image); one folder is read as a
// folder, one AVI file as that recording alone; several SOURCEs are a list of recording files,
// in which what is not a recording is passed over as the desktop application passes over
// dropped files.
#include <string>
#include <vector>

#include "control/SourceOpenResult.h"
#include "control/SourceRequest.h"

namespace qrn {
class YQCtrl;
}

namespace qrn::cli {

using qrn::SourceForm;

// The form of the SOURCE arguments, or an exit code with the reason on standard error.
int ClassifySources(const std::vector<std::string>& sources, SourceForm* form);

// Opens the SOURCE arguments through the facade's source session (a card resolved to its drive
// and checked against `password` first). Returns kExitOk when the source was opened or held no
// recordings (the command decides what that means; *result tells which), else the exit code
// with the reason already on standard error.
int OpenSourceArguments(YQCtrl& control, const std::vector<std::string>& sources, const std::string& password,
                        SourceOpenResult* result);

// The same for a CARD argument alone.
int OpenCardArgument(YQCtrl& control, const std::string& card, const std::string& password,
                     SourceOpenResult* result);

}  // namespace qrn::cli
