#pragma once
// What the facade last asked of the engine: the busy mark the window reads.
#include <cstdint>

namespace qrn {

enum class PlaybackMark : int32_t { kStopped = 0, kPlaying = 1, kPaused = 2 };

}  // namespace qrn
