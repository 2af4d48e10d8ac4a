#pragma once
// Fingerprints of a sparse card image's content, for "nothing else was written" checks that
// must not read gigabytes of holes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qrn::test {

using ByteRange = std::pair<int64_t, int64_t>;  // address, length

// Every 4 KiB block that holds a non-zero byte outside `skip`, with its address. Holes and
// written zeros count alike, so an image whose zeros were read and written back compares
// equal to itself.
inline uint64_t ContentHash(const std::string& path, const std::vector<ByteRange>& skip = {}) {
    constexpr int64_t kBlock = 4096;
    constexpr int64_t kChunk = 1 << 20;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    uint64_t hash = 1469598103934665603ull;
    const auto mix = [&hash](uint64_t value) {
        hash ^= value;
        hash *= 1099511628211ull;
    };
    std::vector<uint8_t> buffer(kChunk);
    int64_t position = 0;
    for (;;) {
        off_t data = ::lseek(fd, position, SEEK_DATA);
        if (data < 0) break;
        data = data / kBlock * kBlock;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0) break;
        for (int64_t at = data; at < hole; at += kChunk) {
            const int64_t want = std::min<int64_t>(kChunk, hole - at);
            const ssize_t got = ::pread(fd, buffer.data(), static_cast<size_t>(want), at);
            if (got <= 0) break;
            for (const auto& [from, length] : skip) {
                const int64_t begin = std::max<int64_t>(from, at),
                              end = std::min<int64_t>(from + length, at + got);
                if (begin < end) std::fill(buffer.begin() + (begin - at), buffer.begin() + (end - at), 0);
            }
            for (int64_t block = 0; block < got; block += kBlock) {
                const auto first = buffer.begin() + block,
                           last = buffer.begin() + std::min<int64_t>(block + kBlock, got);
                if (std::all_of(first, last, [](uint8_t b) { return b == 0; })) continue;
                mix(static_cast<uint64_t>(at + block));
                for (auto it = first; it != last; ++it) mix(*it);
            }
        }
        position = hole;
    }
    ::close(fd);
    return hash;
}

}  // namespace qrn::test
