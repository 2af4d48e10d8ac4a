#pragma once
// What the main window's logic asks of the parts that show windows of their own: the source
// dialog and the map page. Each is built on its own and handed to the main window.
#include <optional>
#include <string>
#include <vector>

#include "window/source/CSourcegetDlg.h"
#include "window/source/SourceDialogResult.h"
#include "window/source/SourceDrive.h"

namespace qrn::window {

class SourceChooser {
public:
    virtual ~SourceChooser() = default;
    // The drives of the drive list, rebuilt: those a recorder card may be in.
    virtual std::vector<SourceDrive> UsableDrives() = 0;
    // Shows the source dialog; nothing when it was cancelled.
    virtual std::optional<SourceDialogResult> Choose(const SourceDialogStart& start) = 0;
};

// The map page's side of the main window's events; the map window implements it while it is
// open.
class MapPage {
public:
    virtual ~MapPage() = default;
    // "ready", "pause", "stop", "setmark".
    virtual void SetStatus(const std::string& status) = 0;
    // Calls a function of the page by name ("Createline").
    virtual void CallFunction(const std::string& function) = 0;
    // Hides the map window and shows it again (after a modal dialog or a job).
    virtual void Reshow() = 0;
};

}  // namespace qrn::window
