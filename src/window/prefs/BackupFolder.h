#pragma once
// The folder that backups and snapshots go to (FolderPath/Path): choosing it with the folder
// picker, and the check made before a backup or repair that asks for one when there is none
// usable. Folder paths end in '/'.
#include <optional>
#include <string>

#include "window/prefs/PreferenceWriter.h"

namespace qrn::window {
class WindowServices;
}

namespace qrn::window::prefs {

class PreferenceStore;

class BackupFolder {
public:
    using Caller = PreferenceWriter::Caller;

    // Opens the folder picker at the current folder and stores the folder chosen. Returns it
    // (for the calling dialog's folder field), or nothing when the user cancelled or it could
    // not be stored (the failure box was shown). The toolbox runs Check afterwards.
    static std::optional<std::string> Browse(PreferenceStore& store, WindowServices& services, Caller caller);

    // The folder a backup may go to, asking the user for one when none is set or the one set is
    // not a folder the user may write into; nothing, after telling the user why, when there is
    // still none.
    static std::optional<std::string> Check(PreferenceStore& store, WindowServices& services, Caller caller);

    static std::string WithTrailingSlash(std::string folder);
    // Whether `path` names a folder.
    static bool Exists(const std::string& path);
    // Whether `path` names a folder the user may create files in.
    static bool IsWritableFolder(const std::string& path);
};

}  // namespace qrn::window::prefs
