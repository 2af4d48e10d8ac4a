#pragma once
// What a skinned window draws for itself: its background bitmap (in nine parts) and its rounded
// corners. The main window implements it; the window services hand the skin's choices to it.
#include <QPixmap>
#include <QSize>

namespace qrn::ui {

class SkinnedWindow {
public:
    virtual ~SkinnedWindow() = default;
    virtual void SetBackground(const QPixmap& background) = 0;
    // The ellipse that rounds each corner; an empty size: square corners.
    virtual void SetCornerSize(const QSize& ellipse) = 0;
};

}  // namespace qrn::ui
