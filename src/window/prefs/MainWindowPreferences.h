#pragma once
// The main window's preferences: those it reads at start (whether the map and G-sensor windows
// open, the map page, the GPS panel, the backup folder) and those it writes at exit. Missing
// window switches take the skin's defaults, which are written back at once, as is any switch
// that is neither "1" nor empty ("0"); a backup folder that no longer exists is cleared.
#include <cstdint>
#include <string>

namespace qrn::window {
class WindowServices;
}

namespace qrn::window::prefs {

class PreferenceStore;

class MainWindowPreferences {
public:
    struct SkinDefaults {
        bool mapVisible = false;
        bool gsensorVisible = false;
    };

    struct AtStart {
        bool mapEnabled = false;
        int mapChoice = 0;  // 0 the first map page, 1 the second
        int showInfo = 0;   // nonzero: the GPS panel is shown
        bool gsensorEnabled = false;
        std::string backupFolder;  // empty, or an existing folder ending in '/'
    };

    struct AtExit {
        bool mapWindowExists = false;
        int mapChoice = 0;  // written only when it is 0 or 1
        bool gsensorWindowExists = false;
        uint16_t language = 0;
    };

    static AtStart ReadAtStart(PreferenceStore& store, WindowServices& services, const SkinDefaults& skin);
    // Writes every key even when one fails; each failure is shown once.
    static void WriteAtExit(PreferenceStore& store, WindowServices& services, const AtExit& state);
};

}  // namespace qrn::window::prefs
