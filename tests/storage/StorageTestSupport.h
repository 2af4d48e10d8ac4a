#pragma once
// Helpers of the storage tests: patching image files behind the reader's back, waiting for
// an event with a generous deadline, and running a check as an unprivileged user.
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "base/LittleEndian.h"
#include "storage/BootRecord.h"
#include "storage/CardLayout.h"

namespace qrn::test {

// A number as the traces print it (%x).
inline std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

inline bool PatchImage(const std::string& path, int64_t at, const void* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::pwrite(fd, data, size, at) == static_cast<ssize_t>(size);
    ::close(fd);
    return ok;
}

inline std::vector<uint8_t> ReadImage(const std::string& path, int64_t at, std::size_t size) {
    std::vector<uint8_t> data(size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const bool ok = ::pread(fd, data.data(), size, at) == static_cast<ssize_t>(size);
    ::close(fd);
    return ok ? data : std::vector<uint8_t>{};
}

inline bool ResizeImage(const std::string& path, int64_t size) {
    return ::truncate(path.c_str(), size) == 0;
}

// Byte of the pattern images at a device address: different in every sector and offset.
inline uint8_t PatternByte(int64_t address) {
    return static_cast<uint8_t>(address * 7 + address / 512 * 13 + 1);
}

// Writes `sectors` sectors of the pattern.
inline bool WritePatternImage(const std::string& path, int sectors) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<uint8_t> data(static_cast<std::size_t>(sectors) * kSectorSize);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = PatternByte(static_cast<int64_t>(i));
    const bool ok = ::pwrite(fd, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size());
    ::close(fd);
    return ok;
}

// A FAT32 boot record declaring the whole card, as format removal leaves in sector 0.
inline std::array<uint8_t, kSectorSize> Fat32WholeCardRecord(const std::string& label,
                                                             uint32_t totalSectors) {
    std::array<uint8_t, kSectorSize> record{};
    uint8_t* r = record.data();
    r[0] = 0xEB;
    r[1] = 0x58;
    r[2] = 0x90;
    PutLE16(r + boot::kBytesPerSector, kSectorSize);
    r[boot::kSectorsPerCluster] = 64;
    PutLE16(r + boot::kReservedSectors, 32);
    r[boot::kNumberOfFats] = 2;
    PutLE32(r + boot::kTotalSectors32, totalSectors);
    PutLE32(r + boot::kFatSize32, 1000);
    PutLE32(r + boot::kRootCluster, 2);
    std::string padded = label;
    padded.resize(11, ' ');
    std::copy(padded.begin(), padded.end(), r + boot::kLabel32);
    std::copy_n("FAT32   ", 8, r + boot::kFsType32);
    PutLE16(r + boot::kSignature, boot::kSignatureValue);
    return record;
}

inline constexpr int kUnprivilegedSetupFailed = 250;

// Runs `body` in a child process that has dropped to uid/gid 65534 with no supplementary
// groups, and returns its result (the child's exit status), or 255 when it died.
inline int RunUnprivileged(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(kUnprivilegedSetupFailed);
        ::_exit(body() & 0xFF);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

}  // namespace qrn::test
