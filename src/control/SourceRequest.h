#pragma once
// What a front end asks the facade to open: a card by its drive text, one folder, one recording,
// or a list of recording files.
#include <string>
#include <vector>

namespace qrn {

enum class SourceForm { kCard, kFolder, kOneRecording, kRecordingList };

struct SourceRequest {
    SourceForm form = SourceForm::kRecordingList;
    // The card's drive text (device node or image path), the folder, the recording, or the list.
    std::vector<std::string> paths;
    // Checked against a card before it is attached; ignored for files.
    std::string password;
};

}  // namespace qrn
