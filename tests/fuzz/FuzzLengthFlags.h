#pragma once
// libFuzzer starts with short inputs and lengthens them only slowly, which in a short run never
// reaches the parts of a card or recording that lie far in. The fuzz targets call this from
// LLVMFuzzerInitialize to let whole inputs up to `maxLength` bytes in from the start; flags
// given on the command line win.
#include <cstdio>
#include <cstring>
#include <vector>

namespace qrn::fuzz {

inline void AllowWholeInputs(int* argc, char*** argv, std::size_t maxLength) {
    static std::vector<char*> arguments;
    static char maxLengthFlag[32];
    static char lengthControl[] = "-len_control=0";
    bool lengthGiven = false, controlGiven = false;
    for (int i = 1; i < *argc; ++i) {
        lengthGiven = lengthGiven || std::strncmp((*argv)[i], "-max_len=", 9) == 0;
        controlGiven = controlGiven || std::strncmp((*argv)[i], "-len_control=", 13) == 0;
    }
    std::snprintf(maxLengthFlag, sizeof maxLengthFlag, "-max_len=%zu", maxLength);
    arguments.assign(*argv, *argv + *argc);
    // Flags go before the corpus folders and files.
    if (!controlGiven) arguments.insert(arguments.begin() + 1, lengthControl);
    if (!lengthGiven) arguments.insert(arguments.begin() + 1, maxLengthFlag);
    *argc = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    *argv = arguments.data();
}

}  // namespace qrn::fuzz
