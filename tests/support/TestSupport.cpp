/*
 * Builds card images through the simulator and registers them, reads and fingerprints file
 * regions, and runs shell commands with their output captured in files. MakeCard reports its
 * failures through gtest and then returns an empty path, so callers must check the path before
 * using it. RunCommand sends both streams into a scratch folder that is deleted when it returns.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/DriveList.h"

namespace qrn::test {

std::string MakeCard(const TempDir& dir, const std::string& name, const recsim::CardImageSpec& spec) {
    std::string path = dir.File(name);
    const std::string error = recsim::BuildCardImage(path, spec);
    EXPECT_EQ(error, "") << "building " << path;
    // The failure is already recorded on the test; the empty path only tells the caller to stop.
    if (!error.empty()) return {};
    if (platform::DriveList::Instance().AddImage(path) < 0) {
        ADD_FAILURE() << "cannot register " << path;
        return {};
    }
    return path;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path, int64_t offset, std::size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    std::ifstream in(path, std::ios::binary);
    // If the offset is past the end, the seek or the read fails and the untouched bytes keep their
    // zero fill.
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
}

CommandResult RunCommand(const std::string& commandLine) {
    TempDir scratch;
    const std::string outPath = scratch.File("out"), errPath = scratch.File("err");
    const std::string full = commandLine + " >" + outPath + " 2>" + errPath;
    const int status = std::system(full.c_str());
    CommandResult result;
    // A command ended by a signal reports -1, like one that never exited normally.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

std::string QrnBinary() {
    // Both macros must be defined when this file is compiled.
    return QRN_BINARY;
}
std::string RecsimBinary() {
    return QRN_RECSIM_BINARY;
}

uint64_t HashFileRange(const std::string& path, int64_t offset, int64_t length) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    std::array<char, 65536> buffer{};
    // The loop stops at the requested length or at end of file, so a range past the end hashes
    // only the bytes that exist. A failed seek or an empty range returns the starting value
    // unchanged.
    while (length > 0 && in) {
        const auto want = static_cast<std::streamsize>(std::min<int64_t>(length, buffer.size()));
        in.read(buffer.data(), want);
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        for (std::streamsize i = 0; i < got; ++i) {
            hash ^= static_cast<uint8_t>(buffer[static_cast<std::size_t>(i)]);
            hash *= 1099511628211ull;
        }
        length -= got;
    }
    return hash;
}

}  // namespace qrn::test
