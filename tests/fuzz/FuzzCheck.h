#pragma once
// A failed property of a fuzz target: says which and aborts, so that libFuzzer keeps the
// input as a crash.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qrn::fuzz {

// The scratch files of a target (card images of gigabytes, sparse), removed by a failed check
// as by the target's own end, so that findings leave none behind.
inline std::vector<std::string>& ScratchFiles() {
    static std::vector<std::string> files;
    return files;
}

[[noreturn]] inline void Fail(const char* target, const char* what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    for (const std::string& path : ScratchFiles()) ::unlink(path.c_str());
    std::abort();
}

}  // namespace qrn::fuzz
