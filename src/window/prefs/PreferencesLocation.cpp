/*
 * Finds the preferences file. OfThisProcess gathers the executable's folder, $XDG_CONFIG_HOME and
 * the home folder. FilePath picks a path from them: an existing file beside the executable when
 * that folder allows write and search, else the configuration folder, else the executable's
 * folder, else the bare file name. No file or folder is created here.
 */
#include "window/prefs/PreferencesLocation.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "window/prefs/PrefsTrace.h"

namespace qrn::window::prefs {

namespace {

// A lone "/" is kept: "/opt/app//" becomes "/opt/app", and "/" stays "/".
std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links. A folder bearing the file's name does not count.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

PreferencesLocation::Environment PreferencesLocation::OfThisProcess() {
    Environment environment;
    std::vector<char> buffer(4096);
    // readlink writes no terminating NUL and returns the byte count instead.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // A length equal to the buffer size may be a truncated path, so it is not used.
    if (length > 0 && static_cast<std::size_t>(length) < buffer.size()) {
        const std::string executable(buffer.data(), static_cast<std::size_t>(length));
        const std::size_t slash = executable.find_last_of('/');
        // The folder keeps its trailing slash, for example "/opt/app/" for "/opt/app/qrn".
        // FilePath strips it before joining.
        if (slash != std::string::npos) environment.executableFolder = executable.substr(0, slash + 1);
    }
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME")) environment.xdgConfigHome = configHome;
    // An empty $HOME counts as unset and falls through to the password database.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        environment.home = home;
    } else if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
        environment.home = user->pw_dir;
    }
    return environment;
}

std::string PreferencesLocation::FilePath(const Environment& environment) {
    if (!environment.executableFolder.empty()) {
        const std::string folder = WithoutTrailingSlashes(environment.executableFolder);
        std::string beside = folder + "/" + kFileName;
        // The file must already exist and the folder must allow writing and searching. Otherwise
        // the user's configuration folder is used, even when a file lies beside the executable.
        if (IsRegularFile(beside) && ::access(folder.c_str(), W_OK | X_OK) == 0) return beside;
    }
    // Relative values of XDG_CONFIG_HOME are to be ignored.
    std::string configHome;
    if (!environment.xdgConfigHome.empty() && environment.xdgConfigHome.front() == '/') {
        configHome = WithoutTrailingSlashes(environment.xdgConfigHome);
    } else if (!environment.home.empty()) {
        // Example: XDG_CONFIG_HOME "config" is relative and ignored, and home "/home/u/" then
        // gives "/home/u/.config/QRNPlayer/Default_Folder.ini".
        configHome = WithoutTrailingSlashes(environment.home) + "/.config";
    }
    if (configHome.empty()) {
        // No home folder at all: only the executable's folder is left.
        PREFS_TRACE("PreferencesLocation::FilePath() - no configuration folder, executable folder used\n");
        // With no folder known at all, the bare name is relative to the working directory.
        if (environment.executableFolder.empty()) return kFileName;
        return WithoutTrailingSlashes(environment.executableFolder) + "/" + kFileName;
    }
    return configHome + "/" + kConfigFolderName + "/" + kFileName;
}

}  // namespace qrn::window::prefs
