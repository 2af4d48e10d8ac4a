#pragma once
// The main window itself: its size follows the view size and the parts it holds; it keeps its
// position but is moved back onto its screen when it would leave it.
#include "window/layout/CObjLayoutBase.h"

namespace qrn::window {

class CiBody : public CObjLayoutBase {
public:
    CiBody(WindowServices& services, const UiSet& skin);

    // Chooses the skin's window height for a screen of this size.
    void AdaptToScreen(const Size& screen);
    // The skin's window height on this screen, and whether the screen is the compact one.
    int SkinHeight() const { return m_skinHeight; }
    bool Compact() const { return m_compact; }

    void Compute(const CObjLayout& layout) override;
    void Place() override;

private:
    Rect KeptOnScreen(const Rect& window) const;

    int m_skinHeight;
    bool m_compact = false;
};

}  // namespace qrn::window
