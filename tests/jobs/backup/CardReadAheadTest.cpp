// The backup's read-ahead: a span read on its own thread is handed over only when it is the
// span asked for, read whole; anything else leaves the read to the job.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "jobs/CardReadAhead.h"
#include "platform/DriveList.h"

namespace qrn {
namespace {

constexpr uint32_t kImageBytes = 64 * 1024;

// An image of numbered bytes on the drive list.
struct NumberedImage {
    test::TempDir dir;
    std::string path = dir.File("card.img");
    std::vector<uint8_t> bytes;
    int drive = -1;

    NumberedImage() : bytes(kImageBytes) {
        for (uint32_t i = 0; i < kImageBytes; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), kImageBytes);
        drive = platform::DriveList::Instance().AddImage(path);
    }
};

TEST(CardReadAhead, HandsOverOnlyTheSpanAskedForReadWhole) {
    NumberedImage image;
    ASSERT_GE(image.drive, 0);
    CardReadAhead ahead;
    ASSERT_TRUE(ahead.Open(image.drive));
    std::vector<uint8_t> buffer(16 * 1024, 0xEE);

    ahead.Begin(4096, 8192, buffer.data());
    uint32_t read = 0;
    ASSERT_TRUE(ahead.Take(4096, 8192, &read));
    EXPECT_EQ(read, 8192u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 8192, image.bytes.begin() + 4096));
    EXPECT_EQ(buffer[8192], 0xEE) << "nothing past the span is written";
    EXPECT_FALSE(ahead.Take(4096, 8192, &read)) << "a read is handed over once";

    struct Case {
        const char* name;
        int64_t beginAt;
        uint32_t beginBytes;
        int64_t takeAt;
        uint32_t takeBytes;
        bool handed;
    };
    const Case cases[] = {
        {"a shorter span than the one read is served by it", 0, 8192, 0, 4096, true},
        {"another address", 0, 8192, 512, 4096, false},
        {"more bytes than were read", 0, 4096, 0, 8192, false},
        {"a read past the end of the card", kImageBytes - 4096, 8192, kImageBytes - 4096, 8192, false},
        {"nothing begun", -1, 0, 0, 512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.beginAt >= 0) ahead.Begin(c.beginAt, c.beginBytes, buffer.data());
        EXPECT_EQ(ahead.Take(c.takeAt, c.takeBytes, &read), c.handed);
    }

    // After a failed read the thread goes on reading.
    ahead.Begin(512, 1024, buffer.data());
    ASSERT_TRUE(ahead.Take(512, 1024, &read));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1024, image.bytes.begin() + 512));

    // A read at once leaves the one in progress to be taken.
    std::vector<uint8_t> now(512);
    ahead.Begin(1024, 2048, buffer.data());
    ASSERT_TRUE(ahead.ReadNow(kImageBytes - 512, 512, now.data()));
    EXPECT_TRUE(std::equal(now.begin(), now.end(), image.bytes.end() - 512));
    EXPECT_FALSE(ahead.ReadNow(kImageBytes, 512, now.data())) << "past the end of the card";
    ASSERT_TRUE(ahead.Take(1024, 2048, &read));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 2048, image.bytes.begin() + 1024));
}

TEST(CardReadAhead, WithoutADriveNothingIsReadAndAMissWaitsForTheRead) {
    CardReadAhead closed;
    EXPECT_FALSE(closed.Open(-7));
    std::vector<uint8_t> buffer(4096, 0xEE);
    closed.Begin(0, 4096, buffer.data());
    EXPECT_FALSE(closed.Take(0, 4096, nullptr));
    EXPECT_FALSE(closed.ReadNow(0, 4096, buffer.data()));
    EXPECT_EQ(buffer[0], 0xEE);

    NumberedImage image;
    ASSERT_GE(image.drive, 0);
    {
        CardReadAhead ahead;
        ASSERT_TRUE(ahead.Open(image.drive));
        ahead.Begin(0, 4096, buffer.data());
        EXPECT_FALSE(ahead.Idle());
        // A miss is known once the read is over: the buffer holds it, and it is used up.
        EXPECT_FALSE(ahead.Take(4096, 4096, nullptr));
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), image.bytes.begin()));
        EXPECT_TRUE(ahead.Idle());
        EXPECT_FALSE(ahead.Take(0, 4096, nullptr));
        ahead.Begin(8192, 4096, buffer.data());
    }  // ends with a read that may be in progress
}

}  // namespace
}  // namespace qrn
