#pragma once
// The skin's built-in art, drawn at start: each button face is a strip of four 24 x 24 states
// (normal, under the pointer, pressed, disabled) with a glyph of its command; the window's
// background, the slider's channels and thumbs and the panel toggles are drawn to their sizes.
// A skin bitmap that names a file is that file's image.
#include <QPixmap>
#include <QSize>
#include <cstdint>
#include <map>
#include <optional>

#include "window/services/WindowServices.h"

namespace qrn::ui {

class SkinArt {
public:
    static constexpr int kStates = 4;
    static constexpr int kButtonSide = 24;

    // The image of `bitmap`; a null pixmap when there is none (no such art, an unreadable file).
    QPixmap Image(const window::SkinBitmap& bitmap) const;
    std::optional<QSize> ImageSize(const window::SkinBitmap& bitmap) const;

private:
    QPixmap BuiltIn(int32_t resource) const;
    static QPixmap Draw(int32_t resource);

    mutable std::map<int32_t, QPixmap> m_drawn;  // window thread only
};

}  // namespace qrn::ui
