#pragma once
// Shared helpers of the tests: temporary folders, card images made by the recorder
// simulator, and running the project's programs.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "CardImageBuilder.h"
#include "TempDir.h"

namespace qrn::test {

// Writes a card image with the simulator and registers it on the drive list; fails the
// current test (and returns an empty path) when that goes wrong.
std::string MakeCard(const TempDir& dir, const std::string& name, const recsim::CardImageSpec& spec = {});

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs a shell command line, capturing standard output and standard error.
CommandResult RunCommand(const std::string& commandLine);

// Paths of the built programs.
std::string QrnBinary();
std::string RecsimBinary();

// `size` bytes of a file from `offset` on; zeros where the file ends before them.
std::vector<uint8_t> ReadFileBytes(const std::string& path, int64_t offset, std::size_t size);

// MD5-free content fingerprint of a file region, for "nothing else was written" checks.
uint64_t HashFileRange(const std::string& path, int64_t offset, int64_t length);

// Sets TZ for the life of the object and puts the previous value back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_old;
};

}  // namespace qrn::test
