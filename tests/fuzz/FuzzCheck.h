#pragma once
// A failed property of a fuzz target: says which and aborts, so that libFuzzer keeps the
// input as a crash.
#include <cstdio>
#include <cstdlib>

namespace qrn::fuzz {

[[noreturn]] inline void Fail(const char* target, const char* what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

}  // namespace qrn::fuzz
