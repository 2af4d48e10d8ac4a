/*
 * Reads the steady clock as nanoseconds since its epoch; NowMs truncates that by integer division.
 */
#include "base/NowNs.h"

#include <chrono>

namespace qrn {
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
int64_t NowMs() {
    return NowNs() / 1000000;
}
}  // namespace qrn
