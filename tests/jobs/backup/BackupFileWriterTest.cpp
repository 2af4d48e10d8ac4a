/*
 * Exercises BackupFileWriter through its Open, Write, Seek, Tell and Close calls: chunked writes
 * followed by a header rewritten in place must leave exactly those bytes on disk with the reserved
 * room given back; data kept by address from a lent window must be written as it stood when
 * ReleaseWindow was called; and under a file-size limit set in a forked child, every write
 * reported as successful must be in the file.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"
#include "jobs/BackupFileWriter.h"

namespace qrn {
namespace {

// Chunks as the AVI writer gives them: an 8-byte header, then the data.
std::vector<uint8_t> WriteChunks(BackupFileWriter& writer, int chunks, uint32_t size, int* written) {
    // Each chunk's header bytes are filled with i and its data bytes with i * 7, which wraps as
    // uint8_t, so chunks differ from one another; the loop stops at the first short write, and
    // both *written and the returned bytes cover only complete chunks.
    std::vector<uint8_t> expected;
    *written = 0;
    for (int i = 0; i < chunks; ++i) {
        std::vector<uint8_t> header(8, static_cast<uint8_t>(i)), data(size, static_cast<uint8_t>(i * 7));
        if (writer.Write(header.data(), 8) != 8 ||
            writer.Write(data.data(), size) != static_cast<int32_t>(size))
            break;
        expected.insert(expected.end(), header.begin(), header.end());
        expected.insert(expected.end(), data.begin(), data.end());
        ++*written;
    }
    return expected;
}

std::vector<uint8_t> Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file, or nothing if it cannot be opened.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BackupFileWriter, GathersWritesInReservedRoomAndGivesTheRestBack) {
    test::TempDir dir;
    const std::string path = dir.File("out.avi");
    BackupFileWriter writer;
    ASSERT_NE(writer.Open(path, "w+b"), nullptr);
    int written = 0;
    const std::vector<uint8_t> expected = WriteChunks(writer, 300, 20000, &written);
    ASSERT_EQ(written, 300);
    // Tell must report every byte written, 300 × 20008 = 6002400.
    EXPECT_EQ(writer.Tell(0), static_cast<int64_t>(expected.size()));
    // A header rewritten in place, as the AVI writer does at the end.
    ASSERT_EQ(writer.Seek(0, 0), 0);
    ASSERT_EQ(writer.Write("RIFF", 4), 4);
    ASSERT_EQ(writer.Close(), 0);

    std::vector<uint8_t> want = expected;
    std::copy_n("RIFF", 4, want.begin());
    EXPECT_EQ(Contents(path), want);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Allocated blocks (512 bytes each) must stay under the file size plus 1 MiB.
    EXPECT_LT(static_cast<int64_t>(st.st_blocks) * 512, st.st_size + (1 << 20)) << "reserved room given back";
}

TEST(BackupFileWriter, DataKeptFromTheLentWindowIsWrittenAsItWasWhenReleased) {
    test::TempDir dir;
    const std::string path = dir.File("lent.avi");
    std::vector<uint8_t> window(64 * 1024);
    BackupFileWriter writer;
    ASSERT_NE(writer.Open(path, "w+b"), nullptr);
    writer.LendWindow(window.data(), window.size());
    std::vector<uint8_t> expected;
    for (uint8_t round = 1; round <= 3; ++round) {
        // The window is refilled every round, so data written by address after its release would
        // show a later round's value.
        std::fill(window.begin(), window.end(), round);
        const uint8_t header[8] = {'0', '0', 'd', 'c', round, 0, 0, 0};
        ASSERT_EQ(writer.Write(header, 8), 8);                     // copied
        // The writer keeps this write by address rather than copying it, per the comment.
        ASSERT_EQ(writer.Write(window.data(), 20000), 20000);      // kept by address
        ASSERT_EQ(writer.Write(window.data() + 20000, 100), 100);  // small: copied
        expected.insert(expected.end(), header, header + 8);
        expected.insert(expected.end(), 20100, round);
        // Released before the next refill, so the kept data must be taken while it still holds
        // this round's value.
        ASSERT_TRUE(writer.ReleaseWindow());
    }
    ASSERT_EQ(writer.Close(), 0);
    EXPECT_EQ(Contents(path), expected);
}

TEST(BackupFileWriter, UnderAFileSizeLimitEveryWriteThatSucceededIsInTheFile) {
    test::TempDir dir;
    const std::string path = dir.File("limited.avi");
    // Forked so that the size limit and the ignored signal affect only the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignoring SIGXFSZ makes an over-limit write fail instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        // 3 MiB = 3145728 bytes; at 20008 bytes per chunk the limit falls inside chunk 158, hence
        // the check that between 100 and 300 chunks were written.
        rlimit limit{3 << 20, 3 << 20};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        BackupFileWriter writer;
        if (writer.Open(path, "w+b") == nullptr) ::_exit(3);
        int written = 0;
        const std::vector<uint8_t> expected = WriteChunks(writer, 300, 20000, &written);
        writer.Close();
        // The chunks whose writes succeeded are all in the file; what follows them is at most
        // the part of the failed chunk that fitted. The limit was met before the end.
        const std::vector<uint8_t> contents = Contents(path);
        // The file may hold more than the successful chunks, but less than one further chunk, and
        // must start with exactly those chunks.
        const bool prefix = contents.size() >= expected.size() &&
                            contents.size() < expected.size() + 8 + 20000 &&
                            std::equal(expected.begin(), expected.end(), contents.begin());
        ::_exit(written < 300 && written > 100 && prefix ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace qrn
