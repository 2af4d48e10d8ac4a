#pragma once
// Waiting in tests: a test waits for the condition it needs, never for a fixed time. The
// condition is checked at once, then every millisecond, until it holds or the timeout passes.
#include <chrono>
#include <thread>

namespace qrn::test {

// Whether `condition` held within `timeout`. The timeout is a ceiling for a failing test, not
// a time the test is expected to take: choose it generously (seconds), so that a loaded
// machine or a sanitizer build does not turn a slow pass into a failure.
template <typename Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace qrn::test
