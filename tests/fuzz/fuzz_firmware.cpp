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
// Lengths at and around every edge; the largest accepted one only once, as each costs its
// 8 MiB three times over.
constexpr uint32_t kLengths[] = {kMin - 1, kMin,     kMin + 1, kMin + 511,   0xA81FB,    0xA81FC,
                                 kMax,     kMax + 1, 0,        kMin - 0x200, kMax + 512, 0x1000};

// The file in memory (tmpfs) where the system has it, so that each input costs no disk writes.
const std::string& FilePath() {
    static const std::string path = [] {
        struct stat folder {};
        const char* base = ::stat("/dev/shm", &folder) == 0 && S_ISDIR(folder.st_mode) ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/qrn-fuzz-firmware-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0) Fail("cannot make the firmware file");
        ::close(fd);
        std::atexit([] { ::unlink(FilePath().c_str()); });
        return std::string(name.data());
    }();
    return path;
}

void WriteFile(const std::vector<uint8_t>& bytes) {
    const int fd = ::open(FilePath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        Fail("cannot write the firmware file");
    ::close(fd);
}

uint32_t WordSum(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to) {
    uint32_t sum = 0;
    for (std::size_t i = from; i < to; i += 2) sum += bytes[i] | (i + 1 < to ? bytes[i + 1] << 8 : 0);
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qrn::fuzz::AllowWholeInputs(argc, argv, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint32_t length = kLengths[data[0] % std::size(kLengths)];
    // Kept between inputs: a fresh 8 MiB buffer each time costs more than the checks.
    static std::vector<uint8_t> file;
    file.assign(length, 0);
    const std::size_t quarter = (size - 1) / 4;
    const std::size_t places[] = {0, 0xFF0, 0xA81F0, length > quarter ? length - quarter : 0};
    for (std::size_t p = 0; p < 4; ++p)
        for (std::size_t i = 0; i < quarter && places[p] + i < length; ++i)
            file[places[p] + i] = data[1 + p * quarter + i];
    WriteFile(file);

    const bool acceptable = length >= kMin && length <= kMax;
    const uint32_t whole = CDiskSystem::FirmwareChecksum(FilePath(), 0);
    const uint32_t partial = CDiskSystem::FirmwareChecksum(FilePath(), 1);
    static std::vector<uint8_t> image;
    image.assign({1, 2, 3});
    const bool read = CDiskSystem::ReadFirmwareImage(FilePath(), &image);
    if (!acceptable) {
        if (whole != 0 || partial != 0) Fail("a file of unacceptable length has a checksum");
        if (read) Fail("a file of unacceptable length was read as an image");
        return 0;
    }
    if (whole != WordSum(file, 0, file.size())) Fail("the whole-file checksum is not the sum of its words");
    if (partial != WordSum(file, 0x1000, 0xA0000)) Fail("the partial checksum is not the sum of its range");
    if (!read) Fail("a file of acceptable length was not read");
    if (image.size() != (file.size() + 511) / 512 * 512) Fail("the image is not the file in whole sectors");
    if (!std::equal(file.begin(), file.end(), image.begin()) ||
        std::any_of(image.begin() + static_cast<std::ptrdiff_t>(file.size()), image.end(),
                    [](uint8_t b) { return b != 0; }))
        Fail("the image holds other bytes than the file and zeros");
    return 0;
}
