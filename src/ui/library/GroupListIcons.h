#pragma once
// The group list's three 16 x 16 images, drawn at start: 0 normal (a film frame), 1 locked
// (a padlock), 2 damaged (a broken frame with a red cross).
#include <QIcon>
#include <cstdint>

namespace qrn::ui {

class GroupListIcons {
public:
    static constexpr int kSize = 16;
    // The image of number `image`; the normal one for any other number.
    static QIcon Icon(int32_t image);
    static QPixmap Normal();
    static QPixmap Locked();
    static QPixmap Damaged();
};

}  // namespace qrn::ui
