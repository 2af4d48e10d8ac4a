#pragma once
#include <cstdint>

namespace qrn {
// Monotonic clock in nanoseconds for all pacing; only differences carry meaning.
int64_t NowNs();
// Milliseconds of the same clock, for the millisecond tick arithmetic of waits and speed figures.
int64_t NowMs();
}  // namespace qrn
