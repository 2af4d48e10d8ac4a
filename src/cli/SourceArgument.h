#pragma once
// How the commands that read a SOURCE (ls, play) take their arguments: one block device or
// one regular file other than an AVI file is a card (an image); one folder is read as a
// folder, one AVI file as that recording alone; several SOURCEs are a list of recording files,
// in which what is not a recording is passed over as the desktop application passes over
// dropped files.
#include <string>
#include <vector>

namespace qrn::cli {

enum class SourceForm { kCard, kFolder, kOneRecording, kRecordingList };

// The form of the SOURCE arguments, or an exit code with the reason on standard error.
int ClassifySources(const std::vector<std::string>& sources, SourceForm* form);

}  // namespace qrn::cli
