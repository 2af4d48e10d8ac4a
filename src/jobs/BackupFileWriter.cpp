/*
 * Writes a file through a raw descriptor and gathers writes in memory while the room ahead of them
 * has been reserved with fallocate; without reserved room, writes reach the file at once. Write
 * picks the path for each call. Flush empties everything held or gathered before Read, Seek, Tell
 * and Close, so the descriptor's offset catches up with m_position. Gathered parts are either
 * copies appended to m_buffer, whose capacity is set once in the constructor and never exceeded,
 * or addresses inside the lent window, valid until ReleaseWindow. Close flushes, cuts the reserved
 * tail back to the file's size, and closes.
 */
#include "jobs/BackupFileWriter.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace qrn {

namespace {

// Pieces gathered before they go to the file in one call (well below the system's limit).
constexpr std::size_t kMaxParts = 512;
// Smaller writes from the window are copied: keeping them costs a part each.
constexpr uint32_t kSmallestKeptWrite = 4096;

}  // namespace

BackupFileWriter::BackupFileWriter() {
    // The copies that Write appends stay within this capacity, so the buffer never reallocates and
    // the iovecs pointing into it stay valid.
    m_buffer.reserve(kBufferBytes);
    m_parts.reserve(kMaxParts);
}

void BackupFileWriter::LendWindow(const uint8_t* begin, std::size_t bytes) {
    m_windowBegin = begin;
    m_windowEnd = begin + bytes;
}

BackupFileWriter::~BackupFileWriter() {
    Close();
}

void* BackupFileWriter::Open(const std::string& name, const std::string& mode) {
    Close();
    // A mode without 'w' opens nothing and returns null, after any earlier file was closed.
    if (mode.find('w') == std::string::npos) return nullptr;
    m_fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    m_position = 0;
    m_reservedEnd = 0;
    m_canReserve = true;
    // Room reserved past the end is not held to the process's file size limit, writes are.
    rlimit limit{};
    // When getrlimit fails or reports no limit, the limit is INT64_MAX.
    m_sizeLimit = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                      ? static_cast<int64_t>(limit.rlim_cur)
                      : INT64_MAX;
    return m_fd < 0 ? nullptr : this;
}

bool BackupFileWriter::Reserved(uint32_t length) {
    // For example, at position 0 with nothing reserved, a 4096-byte write reserves from 0 for
    // max(32 MiB, 4096), capped at the size limit. Later writes then return here without a system
    // call until position + length passes 32 MiB.
    const int64_t end = m_position + length;
    if (end <= m_reservedEnd) return true;
    if (!m_canReserve) return false;
    // The room is reserved past the file's end without changing its size; Close gives back
    // what was not used.
    if (end > m_sizeLimit) return false;
    const int64_t from = std::max(m_reservedEnd, m_position);
    const int64_t bytes = std::min(std::max<int64_t>(kReserveBytes, end - from), m_sizeLimit - from);
    if (::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, from, bytes) == 0) {
        m_reservedEnd = from + bytes;
        return true;
    }
    // Only "unsupported" stops reservation for the rest of the file. Other errors, such as ENOSPC,
    // return false and leave the next call free to try again.
    if (errno == EOPNOTSUPP || errno == ENOSYS) m_canReserve = false;
    return false;
}

uint32_t BackupFileWriter::Read(void* buffer, uint32_t length) {
    // Gathered bytes must reach the file before it is read. A short read counts as nothing read.
    if (m_fd < 0 || length == 0 || !Flush()) return 0;
    ssize_t got;
    do got = ::read(m_fd, buffer, length);
    while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(length) ? length : 0;
}

int32_t BackupFileWriter::Write(const void* buffer, uint32_t length) {
    if (m_fd < 0 || length == 0) return 0;
    // A longer write could not be reported in the int32_t result.
    if (length > static_cast<uint32_t>(INT32_MAX)) return -1;
    if (m_heldBytes == 0 && Reserved(length)) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // Data is kept by address only when the whole range lies in the lent window and is at
        // least kSmallestKeptWrite long. Everything else is copied or written directly.
        const bool lent =
            bytes >= m_windowBegin && bytes + length <= m_windowEnd && length >= kSmallestKeptWrite;
        const bool copyFits = m_buffer.size() + length <= m_buffer.capacity();
        // For example, with the buffer 100 bytes short of full, a 200-byte copy flushes first and
        // then starts the emptied buffer.
        if (m_parts.size() >= kMaxParts || (!lent && !copyFits)) {
            if (!Flush()) return -1;
        }
        if (lent) {
            m_parts.push_back({const_cast<uint8_t*>(bytes), length});
        } else if (length > m_buffer.capacity()) {
            iovec part{const_cast<void*>(buffer), length};
            if (!WriteAll(&part, 1)) return -1;
        } else {
            // Appending within the reserved capacity moves nothing: earlier parts stay valid.
            uint8_t* copy = m_buffer.data() + m_buffer.size();
            m_buffer.insert(m_buffer.end(), bytes, bytes + length);
            // A copy that directly follows the last part extends that part. For example, two
            // 100-byte writes become one 200-byte iovec, which saves parts toward kMaxParts.
            if (!m_parts.empty() &&
                static_cast<uint8_t*>(m_parts.back().iov_base) + m_parts.back().iov_len == copy)
                m_parts.back().iov_len += length;
            else
                m_parts.push_back({copy, length});
        }
        // The position counts gathered bytes that are not yet in the file; Tell flushes before it
        // reports them.
        m_position += length;
        return static_cast<int32_t>(length);
    }
    if (!Flush()) return -1;
    // Without reserved room: a chunk header waits for its data, and both go in one call.
    if (m_heldBytes == 0 && length == m_held.size()) {
        std::memcpy(m_held.data(), buffer, length);
        m_heldBytes = length;
        return static_cast<int32_t>(length);
    }
    iovec parts[2];
    int count = 0;
    if (m_heldBytes > 0) parts[count++] = {m_held.data(), m_heldBytes};
    parts[count++] = {const_cast<void*>(buffer), length};
    // The held bytes are forgotten before the write, so a failure never writes them a second time.
    // The position advances only on success.
    const std::size_t held = m_heldBytes;
    m_heldBytes = 0;
    if (!WriteAll(parts, count)) return -1;
    m_position += static_cast<int64_t>(held + length);
    return static_cast<int32_t>(length);
}

int64_t BackupFileWriter::Seek(int32_t offset, int whence) {
    if (m_fd < 0 || !Flush()) return -1;
    // 1 selects SEEK_CUR, 2 selects SEEK_END, and any other value selects SEEK_SET. A failed lseek
    // leaves m_position unchanged.
    const int origin = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
    const off_t at = ::lseek(m_fd, offset, origin);
    if (at >= 0) m_position = at;
    return at;
}

int64_t BackupFileWriter::Tell(int whence) {
    if (m_fd < 0 || !Flush()) return -1;
    // With whence 2 the result is the file's size from fstat, which excludes room reserved with
    // FALLOC_FL_KEEP_SIZE. Any other whence gives the write position.
    if (whence == 2) {
        struct stat st {};
        return ::fstat(m_fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    }
    return m_position;
}

int BackupFileWriter::Close() {
    if (m_fd < 0) return 0;
    bool ok = Flush();
    // Room reserved past the end stays allocated until the file is cut to its size.
    struct stat st {};
    // A failed ftruncate still closes the descriptor but makes the result -1.
    if (m_reservedEnd > 0 && ::fstat(m_fd, &st) == 0) ok = ::ftruncate(m_fd, st.st_size) == 0 && ok;
    ok = ::close(m_fd) == 0 && ok;
    // The descriptor is forgotten even when close failed, so a second Close returns 0.
    m_fd = -1;
    m_parts.clear();
    m_buffer.clear();
    return ok ? 0 : -1;
}

bool BackupFileWriter::Flush() {
    if (m_heldBytes > 0) {
        iovec part{m_held.data(), m_heldBytes};
        const std::size_t held = m_heldBytes;
        // The held bytes are cleared before the write, so a failure drops them rather than
        // retrying them.
        m_heldBytes = 0;
        if (!WriteAll(&part, 1)) return false;
        m_position += static_cast<int64_t>(held);
    }
    if (m_parts.empty()) return true;
    const bool written = WriteAll(m_parts.data(), static_cast<int>(m_parts.size()));
    // The parts are cleared even when the write failed: gathered bytes are then lost, and no
    // address in the lent window is kept.
    m_parts.clear();
    m_buffer.clear();
    return written;
}

// Loops until every part is written, moving past the parts writev finished and trimming the first
// unfinished one. For example, parts of 100 and 50 bytes and a return of 120 leave the second part
// 30 bytes long, starting 20 bytes in. The caller's iovecs are changed in place. A return of 0
// counts as failure, so the loop cannot spin forever.
bool BackupFileWriter::WriteAll(iovec* parts, int count) {
    while (count > 0) {
        const ssize_t written = ::writev(m_fd, parts, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= parts[0].iov_len) {
            left -= parts[0].iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts[0].iov_base = static_cast<uint8_t*>(parts[0].iov_base) + left;
            parts[0].iov_len -= left;
        }
    }
    return true;
}

}  // namespace qrn
