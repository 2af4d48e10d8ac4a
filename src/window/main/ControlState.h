#pragma once
// The enable states of the main window's controls, by number, and the one operation that
// applies a state. Controls a state does not name keep what they had.
#include <cstdint>

namespace qrn::window {

class WindowServices;

enum class ControlState : int32_t {
    kInitial = 0,
    kIdle = 2,
    kLoaded = 3,
    kJobRunning = 7,
    kPlaybackReady = 10,
};

void ApplyControlState(WindowServices& services, ControlState state);

}  // namespace qrn::window
