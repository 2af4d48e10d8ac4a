#pragma once
// Which file or built-in art a skin bitmap comes from. Some bitmaps can be replaced by a file of a
// fixed name in a folder "UI": the skin folders are tried in order, and the first file there that
// loads as an image is used; when none does (no folder, no file, not an image) the built-in art is.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "window/services/WindowServices.h"

namespace qrn::window {

class SkinBitmaps {
public:
    // `folders`: where to look for a "UI" folder, in order of preference.
    SkinBitmaps(const WindowServices& services, std::vector<std::string> folders);

    // The bitmap to show for `resource`.
    SkinBitmap Resolve(int32_t resource) const;
    // The background of a skinned window whose built-in background is `resource`.
    SkinBitmap ResolveBackground(int32_t resource) const;
    // The file name that replaces `resource` ("Play.bmp"); empty when it cannot be replaced.
    static std::string_view ReplacementName(int32_t resource);

    const std::vector<std::string>& Folders() const { return m_folders; }

private:
    SkinBitmap FromFolders(int32_t resource, std::string_view name) const;

    const WindowServices& m_services;
    std::vector<std::string> m_folders;
};

}  // namespace qrn::window
