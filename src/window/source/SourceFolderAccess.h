#pragma once
#include <functional>
#include <optional>
#include <string>

namespace qrn::window {

// The preferences the dialog reads and lets the user change: the backup folder (shown in the
// folder field) and the folder browse that stores a newly chosen one. The main window wires
// them to its preferences.
struct SourceFolderAccess {
    std::function<std::string()> folderPath;
    // Runs the folder browse; the folder chosen (already stored), or nothing when cancelled.
    std::function<std::optional<std::string>()> browseFolder;
};

}  // namespace qrn::window
