#pragma once
// A skinned button: its face is a strip of state images side by side, and the button is as wide
// as one state and as high as the strip. Buttons of the bottom row follow the window's bottom
// edge; those of the top row its right edge.
#include <optional>

#include "window/layout/CObjLayoutBase.h"
#include "window/layout/SkinButtonTable.h"

namespace qrn::window {

class CiButton : public CObjLayoutBase {
public:
    // Used when the face cannot be measured.
    static constexpr Size kFallbackSize{24, 24};

    CiButton(WindowServices& services, const UiSet& skin, const SkinButton& button);

    // Measures the bitmap that sizes the button; `face` is what the button shows.
    void SetFace(const SkinBitmap& face, const std::optional<Size>& sizingImage);
    const SkinBitmap& Face() const { return m_face; }
    const SkinButton& Button() const { return m_button; }

    void Compute(const CObjLayout& layout) override;

private:
    SkinButton m_button;
    SkinBitmap m_face;
    Size m_size = kFallbackSize;
};

}  // namespace qrn::window
