#pragma once
// The source made of paths dropped onto the main window or given on its command line (a file
// manager's "Open with"): a recorder card image or a listed card drive alone is opened as a
// card (an image joins the drive list for the run); anything else is a path list: one folder loads that
// folder, one recording that recording, several paths the recordings among them.
#include <string>
#include <vector>

#include "window/source/SourceDialogResult.h"

namespace qrn::window {

class DroppedSources {
public:
    // `password` is the card password to try when the paths name a card.
    static SourceDialogResult FromPaths(const std::vector<std::string>& paths,
                                        const std::string& password = {});
};

}  // namespace qrn::window
