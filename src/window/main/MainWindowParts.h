#pragma once
// What the main window's logic asks of the parts it wires: the source dialog, the two timeline
// views, the preferences and the child windows. Each part is built on its own
// and handed to the main window at its creation.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "window/main/MainWindowState.h"

namespace qrn::window {

// What the source dialog hands back after a successful apply.
struct SourceChoice {
    SourceKind kind = SourceKind::kCard;
    // A card: its drive text (device node or image path) and the password typed.
    std::string cardPath;
    std::string password;
    // A path list: the chosen recording or folder.
    std::vector<std::string> paths;
};

class SourceChooser {
public:
    virtual ~SourceChooser() = default;
    // The drives that may hold a recorder card, in the order the drive list has them.
    virtual std::vector<std::string> CardDrives() = 0;
    // Shows the source dialog; nothing when it was cancelled. `passwordEnabled`: no drive
    // accepted the empty password; `lastSource`: the source opened last, preselected.
    virtual std::optional<SourceChoice> Choose(bool passwordEnabled, const std::string& lastSource) = 0;
};

// The group list and the recording grid.
class TimelineViews {
public:
    virtual ~TimelineViews() = default;
    // Builds the group list from the facade's timeline; false (after its warning) when there
    // is nothing to show.
    virtual bool Build() = 0;
    // Fills the grid by date.
    virtual void FillGrid() = 0;
    virtual void Clear() = 0;
    // The engine moved to recording `index` (0-based).
    virtual void OnPlayNext(int32_t index) = 0;
    // Scrolls the grid to recording `index` (0-based), selecting it when asked.
    virtual void ScrollTo(int32_t index, bool select) = 0;
    // Refreshes the grid focus without advancing (after a view-size change).
    virtual void RefreshFocus() = 0;
};

class WindowPreferences {
public:
    virtual ~WindowPreferences() = default;
    // The language of the run: the stored one, or the user's when none is stored.
    virtual uint16_t Language() = 0;
    virtual std::string BackupFolder() = 0;
    // Writes what the window keeps at exit; the keys whose write failed.
    struct ExitValues {
        bool mapOpen = false;
        int32_t mapChoice = 0;
        bool gsensorOpen = false;
        uint16_t language = 1033;
    };
    virtual std::vector<std::string> WriteAtExit(const ExitValues& values) = 0;
};

// The map page's side of the main window's events; the map window implements it while it is
// open.
class MapPage {
public:
    virtual ~MapPage() = default;
    // "ready", "pause", "stop", "setmark".
    virtual void SetStatus(const std::string& status) = 0;
    virtual void CreateLine() = 0;
    // Hides the map window and shows it again (after a modal dialog or a job).
    virtual void Reshow() = 0;
};

}  // namespace qrn::window
