#pragma once
// Where the preferences file lives: beside the executable when that folder already holds one
// and may be written (a copy carried on a stick keeps its own preferences), else in the user's
// configuration folder, $XDG_CONFIG_HOME/QRNPlayer/ (~/.config/QRNPlayer/ when that is unset or
// not an absolute path). The file and its folder are created only by the first write.
#include <string>

namespace qrn::window::prefs {

class PreferencesLocation {
public:
    static constexpr const char* kFileName = "Default_Folder.ini";
    static constexpr const char* kConfigFolderName = "QRNPlayer";

    struct Environment {
        std::string executableFolder;  // empty when unknown
        std::string xdgConfigHome;     // $XDG_CONFIG_HOME, empty when unset
        std::string home;              // the user's home folder, empty when unknown
    };

    // The environment of this process: the executable's folder from /proc/self/exe, the home
    // folder from $HOME or else the password database.
    static Environment OfThisProcess();
    // The preferences file's path for `environment`.
    static std::string FilePath(const Environment& environment);
};

}  // namespace qrn::window::prefs
