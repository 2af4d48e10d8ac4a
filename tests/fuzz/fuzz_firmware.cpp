// Feeds firmware files of every edge length with arbitrary bytes at their checked places to
// the firmware checks, and checks the results against the file:
//  - a file shorter or longer than the accepted lengths gives checksum 0 and no image;
//  - the whole-file checksum is the sum of its 16-bit words (an odd last byte padded with
//    zero), the partial one that of the words from 0x1000 to 0x9FFFF, both wrapping at 32 bits;
//  - the image holds the file's bytes, padded with zeros to whole sectors.
//
// Input: one control byte choosing the file's length, then bytes placed at the file's start,
// around the stored checksum and the partial range's start (0xFF0), at the slot selector
// (0xA81F0) and at the file's end, a quarter of them each.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzLengthFlags.h"
#include "base/LittleEndian.h"
#include "maintenance/CDiskSystem.h"

namespace {

using namespace qrn;

void Fail(const char* what) {
    fuzz::Fail("fuzz_firmware", what);
}

constexpr uint32_t kMin = CDiskSystem::kFirmwareMinBytes;
constexpr uint32_t kMax = CDiskSystem::kFirmwareMaxBytes;
// Lengths at and around every edge. The largest accepted one only for a control byte of 0xFF:
// its 8 MiB are read three times over, which at one input in twelve took most of the run.
constexpr uint32_t kLengths[] = {kMin - 1, kMin,     kMin + 1, kMin + 511,   0xA81FB,    0xA81FC,
                                 kMin + 2, kMax + 1, 0,        kMin - 0x200, kMax + 512, 0x1000};

// The file in memory (tmpfs) where the system has it, so that each input costs no disk writes.
// Removed when the process ends or a check fails.
struct ScratchFile {
    ScratchFile() {
        struct stat folder {};
        const char* base = ::stat("/dev/shm", &folder) == 0 && S_ISDIR(folder.st_mode) ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/qrn-fuzz-firmware-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0) Fail("cannot make the firmware file");
        ::close(fd);
        path = name.data();
        fuzz::ScratchFiles().push_back(path);
    }
    ~ScratchFile() { ::unlink(path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    std::string path;
};

const std::string& FilePath() {
    static const ScratchFile file;
    return file.path;
}

// The file's bytes other than zero, by position: the file is all zero elsewhere.
using Placed = std::map<std::size_t, uint8_t>;

int FileDescriptor() {
    static const int fd = ::open(FilePath().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) Fail("cannot open the firmware file");
    return fd;
}

// Writes a file of `length` zeros with `placed` over them. Emptying it first frees its pages,
// so the zeros cost nothing: writing 8 MiB for every input held the target to a few inputs a
// second.
void WriteFile(uint32_t length, const Placed& placed) {
    const int fd = FileDescriptor();
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, length) != 0) Fail("cannot size the firmware file");
    for (const auto& [at, byte] : placed)
        if (::pwrite(fd, &byte, 1, static_cast<off_t>(at)) != 1) Fail("cannot write the firmware file");
}

// The sum of the 16-bit words of the file from `from` (even) to `to`, the last one padded
// with zero, from the placed bytes alone: a low byte at an even position, a high one at an odd.
uint32_t WordSum(const Placed& placed, std::size_t from, std::size_t to) {
    uint32_t sum = 0;
    for (auto it = placed.lower_bound(from); it != placed.end() && it->first < to; ++it)
        sum += static_cast<uint32_t>(it->second) << (it->first % 2 == 0 ? 0 : 8);
    return sum;
}

// Whether the image holds the placed bytes and zeros everywhere else; clears the placed bytes.
bool HoldsOnly(std::vector<uint8_t>& image, const Placed& placed) {
    for (const auto& [at, byte] : placed) {
        if (at >= image.size() || image[at] != byte) return false;
        image[at] = 0;
    }
    static const std::vector<uint8_t> zeros(64 * 1024, 0);
    for (std::size_t at = 0; at < image.size(); at += zeros.size()) {
        const std::size_t count = std::min(zeros.size(), image.size() - at);
        if (std::memcmp(image.data() + at, zeros.data(), count) != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qrn::fuzz::AllowWholeInputs(argc, argv, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint32_t length = data[0] == 0xFF ? kMax : kLengths[data[0] % std::size(kLengths)];
    Placed placed;
    const std::size_t quarter = (size - 1) / 4;
    const std::size_t places[] = {0, 0xFF0, 0xA81F0, length > quarter ? length - quarter : 0};
    for (std::size_t p = 0; p < 4; ++p)
        for (std::size_t i = 0; i < quarter && places[p] + i < length; ++i) {
            const uint8_t byte = data[1 + p * quarter + i];
            // A later place writes over an earlier one that it overlaps.
            if (byte != 0)
                placed[places[p] + i] = byte;
            else
                placed.erase(places[p] + i);
        }
    WriteFile(length, placed);

    const bool acceptable = length >= kMin && length <= kMax;
    const uint32_t whole = CDiskSystem::FirmwareChecksum(FilePath(), 0);
    const uint32_t partial = CDiskSystem::FirmwareChecksum(FilePath(), 1);
    // Kept between inputs: a fresh 8 MiB buffer each time costs more than the checks.
    static std::vector<uint8_t> image;
    image.assign({1, 2, 3});
    const bool read = CDiskSystem::ReadFirmwareImage(FilePath(), &image);
    if (!acceptable) {
        if (whole != 0 || partial != 0) Fail("a file of unacceptable length has a checksum");
        if (read) Fail("a file of unacceptable length was read as an image");
        return 0;
    }
    if (whole != WordSum(placed, 0, length)) Fail("the whole-file checksum is not the sum of its words");
    if (partial != WordSum(placed, 0x1000, 0xA0000)) Fail("the partial checksum is not the sum of its range");
    if (!read) Fail("a file of acceptable length was not read");
    if (image.size() != (length + 511) / 512 * 512) Fail("the image is not the file in whole sectors");
    if (!HoldsOnly(image, placed)) Fail("the image holds other bytes than the file and zeros");
    return 0;
}
