/*
 * Keeps the backup folder in the preference store under FolderPath/Path and checks it on disk with
 * POSIX stat and access. Browse asks the folder picker and stores the choice through
 * PreferenceWriter. Check reads the stored folder, and when it is empty or not writable runs
 * Browse and reads the store again. It then writes the folder back once it exists. A message box
 * tells the user about each failure.
 */
#include "window/prefs/BackupFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include "window/prefs/PreferenceKeys.h"
#include "window/prefs/PreferenceStore.h"
#include "window/prefs/PreferenceTextIds.h"
#include "window/prefs/PrefsTrace.h"
#include "window/services/WindowServices.h"

namespace qrn::window::prefs {

namespace {

void ShowBox(WindowServices& services, int32_t textId, MessageIcon icon) {
    MessageBoxRequest box;
    box.text = services.Text(textId);
    box.icon = icon;
    services.ShowMessageBox(box);
}

// An unset key reads as empty and stays empty; any other value gets its trailing slash.
std::string ReadFolder(const PreferenceStore& store) {
    return BackupFolder::WithTrailingSlash(store.ReadString(kSectionFolderPath, kKeyPath, ""));
}

}  // namespace

// "/a/b" becomes "/a/b/", while an empty string stays empty so that having no folder can still be
// detected.
std::string BackupFolder::WithTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool BackupFolder::Exists(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool BackupFolder::IsWritableFolder(const std::string& path) {
    // Creating a file in a folder needs both write and search permission, hence W_OK together with
    // X_OK.
    return Exists(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::string> BackupFolder::Browse(PreferenceStore& store, WindowServices& services,
                                                Caller caller) {
    const std::optional<std::string> chosen =
        services.PickFolder(services.Text(kTextBackupFolderTitle), ReadFolder(store));
    if (!chosen) return std::nullopt;
    std::string folder = WithTrailingSlash(*chosen);
    PreferenceWriter writer(store, services, caller);
    if (!writer.Write(kSectionFolderPath, kKeyPath, folder)) return std::nullopt;
    return folder;
}

std::optional<std::string> BackupFolder::Check(PreferenceStore& store, WindowServices& services,
                                               Caller caller) {
    std::string folder = ReadFolder(store);
    if (folder.empty() || !IsWritableFolder(folder)) {
        ShowBox(services, kTextSelectBackupFolder, MessageIcon::kInformation);
        // Browse's result is ignored and the store is read again, so a cancelled picker leaves the
        // old value to be judged below.
        Browse(store, services, caller);
        folder = ReadFolder(store);
    }
    if (folder.empty()) {
        ShowBox(services, kTextNoBackupFolder, MessageIcon::kWarning);
        return std::nullopt;
    }
    // A path that is there but is no folder (a file, say) cannot take a backup either.
    if (!Exists(folder)) {
        ShowBox(services, kTextFolderMissing, MessageIcon::kWarning);
        PREFS_TRACE("Get_FolderPath() failure GetFileAttributes(APPath) == -1\n");
        return std::nullopt;
    }
    // The folder is stored again, with its trailing slash, even when it did not change.
    PreferenceWriter writer(store, services, caller);
    if (!writer.Write(kSectionFolderPath, kKeyPath, folder)) return std::nullopt;
    return folder;
}

}  // namespace qrn::window::prefs
