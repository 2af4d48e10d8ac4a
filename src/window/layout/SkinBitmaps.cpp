/*
 * Decides whether a skin bitmap is drawn from a file or from the built-in art. Resolve looks the
 * resource up in a fixed table of replaceable names; ResolveBackground always looks for one
 * background file name. Both go through FromFolders, which builds "<folder>/UI/<name>" for each
 * configured folder in order. It returns the first candidate that is a regular file and that the
 * window services can size as an image. A SkinBitmap with an empty file stands for the built-in
 * art.
 */
#include "window/layout/SkinBitmaps.h"

#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "window/layout/LayoutTrace.h"
#include "window/layout/SkinBitmapIds.h"

namespace qrn::window {

namespace {

struct Replacement {
    int32_t resource;
    std::string_view name;
};

// Only these resources can be replaced; any other id, such as kBitmapRepeat, resolves to its
// built-in art without touching the disk.
constexpr std::array kReplacements = {
    Replacement{kBitmapStop, "Stop.bmp"},       Replacement{kBitmapExit, "Exit.bmp"},
    Replacement{kBitmapPause, "Pause.bmp"},     Replacement{kBitmapPlay, "Play.bmp"},
    Replacement{kBitmapSave, "Save.bmp"},       Replacement{kBitmapMinimise, "Min.bmp"},
    Replacement{kBitmapNext, "Next.bmp"},       Replacement{kBitmapBack, "Back.bmp"},
    Replacement{kBitmapToolbox, "ToolBox.bmp"}, Replacement{kBitmapOpen, "Open.bmp"},
    Replacement{kBitmapDelete, "Delete.bmp"},   Replacement{kBitmapSnapshot, "Snapshot.bmp"},
};

constexpr std::string_view kSkinFolder = "UI";
constexpr std::string_view kBackgroundName = "bg.bmp";

std::string JoinPath(const std::string& folder, std::string_view name) {
    // An empty folder means the current directory: "" with "Play.bmp" gives "./UI/Play.bmp", and
    // "skins/" gives "skins/UI/Play.bmp" with no doubled slash.
    std::string path = folder.empty() ? std::string(".") : folder;
    if (path.back() != '/') path += '/';
    path += kSkinFolder;
    path += '/';
    path += name;
    return path;
}

}  // namespace

SkinBitmaps::SkinBitmaps(const WindowServices& services, std::vector<std::string> folders)
    : m_services(services), m_folders(std::move(folders)) {}

std::string_view SkinBitmaps::ReplacementName(int32_t resource) {
    for (const Replacement& replacement : kReplacements)
        if (replacement.resource == resource) return replacement.name;
    return {};
}

SkinBitmap SkinBitmaps::Resolve(int32_t resource) const {
    const std::string_view name = ReplacementName(resource);
    // The empty view from ReplacementName marks a resource that has no replacement name.
    if (name.empty()) return SkinBitmap{resource, {}};
    return FromFolders(resource, name);
}

SkinBitmap SkinBitmaps::ResolveBackground(int32_t resource) const {
    // The background has a single replacement name, whatever its built-in resource is.
    return FromFolders(resource, kBackgroundName);
}

SkinBitmap SkinBitmaps::FromFolders(int32_t resource, std::string_view name) const {
    for (const std::string& folder : m_folders) {
        SkinBitmap candidate{resource, JoinPath(folder, name)};
        std::error_code error;
        // The error_code overload reports a missing path or a failed check through `error` instead
        // of throwing; such a folder is skipped without a trace.
        if (!std::filesystem::is_regular_file(candidate.file, error)) continue;
        // A file that cannot be sized is traced and the search goes on to the next folder, not
        // straight to the built-in art.
        if (m_services.ImageSize(candidate).has_value()) return candidate;
        LAYOUT_TRACE("SkinBitmaps::Resolve() - %s is not an image, the built-in bitmap %d is used\n",
                     candidate.file.c_str(), static_cast<int>(resource));
    }
    // Reached with no folders at all, or when no folder held a usable image.
    return SkinBitmap{resource, {}};
}

}  // namespace qrn::window
