#pragma once
// The three sizes of the main window's video area, by number.
#include <cstdint>

namespace qrn::window {

enum class ViewSize : int32_t {
    kLarge = 0,   // 1280 x 720, the window as wide as the video
    kMedium = 1,  // 848 x 480
    kSmall = 2,   // 640 x 360, the size at start
};

}  // namespace qrn::window
