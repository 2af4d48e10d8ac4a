/*
 * Checks which disks the drive list may show, how disk images get numbers in it, that the disk
 * carrying '/' is kept out, and the open and size helpers behind drives. DriveList::Instance() is
 * one object for the whole process, so images and scans from one test stay visible in the next.
 * The tests therefore compare drive numbers with each other and never expect a particular value.
 * The root-disk test reads the real /sys tree and skips itself where '/' has no block device.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "platform/BlockDevice.h"
#include "platform/DriveList.h"

namespace qrn::platform {
namespace {

namespace fs = std::filesystem;

// Per the case comments, the fourth DiskFacts field marks an optical drive and the fifth a disk
// holding '/'. Either one excludes the disk even when it is removable or on a USB bus, and a disk
// with no name is never listed.
TEST(IsListableDisk, OnlyRemovableOrCardBusDisksThatDoNotCarryRoot) {
    struct Case {
        DiskFacts disk;
        bool listed;
    };
    const Case cases[] = {
        {{"sdb", true, "", false, false}, true},      // removable flag
        {{"sdc", false, "usb", false, false}, true},  // USB card reader without the flag
        {{"mmcblk0", false, "mmc", false, false}, true},
        {{"vda", false, "", false, false}, false},   // fixed disk
        {{"sdb", true, "usb", false, true}, false},  // removable, but it holds '/'
        {{"sr0", true, "usb", true, false}, false},  // optical drive
        {{"sr1", true, "", false, false}, false},    // optical by name
        {{"fd0", true, "", false, false}, false},    // floppy
        {{"", true, "usb", false, false}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsListableDisk(c.disk), c.listed) << c.disk.sysName << " bus=" << c.disk.bus;
}

TEST(DriveList, ImagesAreRegularFilesWithStableNumbers) {
    test::TempDir dir;
    const std::string image = dir.File("card.img");
    // The temporary stream creates the file with one byte and closes it at the end of the
    // statement, so AddImage sees a finished regular file.
    std::ofstream(image).put('x');
    const std::string link = dir.File("link.img");
    fs::create_symlink(image, link);

    auto& list = DriveList::Instance();
    const int number = list.AddImage(image);
    ASSERT_GE(number, 0);
    EXPECT_EQ(list.AddImage(image), number);
    EXPECT_EQ(list.AddImage(link), number) << "a symbolic link names the same drive";
    const auto found = list.FindByPath(link);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->number, number);
    EXPECT_EQ(found->kind, DriveKind::Image);
    // The stored path is the canonical one, which is why the link and the file itself resolve to
    // one entry.
    EXPECT_EQ(found->path, fs::canonical(image).string());

    const std::string other = dir.File("other.img");
    std::ofstream(other).put('y');
    const int second = list.AddImage(other);
    EXPECT_GT(second, number) << "a new drive is appended, never renumbering the others";
    EXPECT_EQ(list.Find(number)->path, fs::canonical(image).string());

    std::string error;
    // A directory, a device node and a missing path are all refused with -1; only two of the error
    // texts are checked.
    EXPECT_EQ(list.AddImage(dir.Path(), &error), -1);
    EXPECT_EQ(error, "not a regular file");
    EXPECT_EQ(list.AddImage("/dev/null", &error), -1);
    EXPECT_EQ(list.AddImage(dir.File("missing.img"), &error), -1);
    EXPECT_EQ(error, "no such file");
    EXPECT_FALSE(list.Find(-1));
    EXPECT_FALSE(list.Find(100000));
}

TEST(DriveList, TheDiskOfRootIsKnownAndNeverListed) {
    struct stat root {};
    ASSERT_EQ(::stat("/", &root), 0);
    std::error_code ec;
    fs::path rootNode = fs::canonical(
        "/sys/dev/block/" + std::to_string(major(root.st_dev)) + ":" + std::to_string(minor(root.st_dev)),
        ec);
    if (ec) GTEST_SKIP() << "root is not on a block device";
    // A partition's sysfs directory lies inside its disk's, so its parent is the whole disk that
    // RootDiskSysPaths is expected to return.
    if (fs::exists(rootNode / "partition")) rootNode = rootNode.parent_path();
    const auto rootDisks = RootDiskSysPaths();
    if (rootNode.string().find("/virtual/") == std::string::npos) {
        EXPECT_EQ(rootDisks.count(rootNode.string()), 1u) << rootNode;
    }

    // Only device drives are mapped back through st_rdev; images are regular files with no disk of
    // their own.
    DriveList::Instance().Scan();
    for (const DriveInfo& drive : DriveList::Instance().Drives()) {
        if (drive.kind != DriveKind::Device) continue;
        struct stat node {};
        ASSERT_EQ(::stat(drive.path.c_str(), &node), 0);
        const std::string diskSys = fs::canonical("/sys/dev/block/" + std::to_string(major(node.st_rdev)) +
                                                  ":" + std::to_string(minor(node.st_rdev)))
                                        .string();
        EXPECT_EQ(rootDisks.count(diskSys), 0u) << drive.path << " carries '/'";
    }
}

TEST(BlockDevice, OpeningNeverCreatesAFile) {
    test::TempDir dir;
    const std::string missing = dir.File("pulled.img");
    int error = 0;
    EXPECT_EQ(OpenDriveNode(missing, true, NodeIdentity{NodeIdentity::Kind::RegularFile}, &error), -1);
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(fs::exists(missing));
}

TEST(BlockDevice, ImageSizeIsItsLength) {
    test::TempDir dir;
    const std::string image = dir.File("card.img");
    // The comma expression first creates the empty file through a temporary stream, then hands its
    // path to resize_file, which grows it to 0x480000 sectors of 512 bytes.
    fs::resize_file((std::ofstream(image), image), 0x480000ull * 512);
    int error = 0;
    const int fd = OpenRegularFile(image, &error);
    ASSERT_GE(fd, 0);
    uint64_t bytes = 0;
    EXPECT_TRUE(QueryDriveBytes(fd, &bytes, &error));
    EXPECT_EQ(bytes, 0x480000ull * 512);
    ::close(fd);
    EXPECT_TRUE(IsAccessDenied(EACCES));
    EXPECT_TRUE(IsAccessDenied(EPERM));
    EXPECT_FALSE(IsAccessDenied(ENOENT));
}

}  // namespace
}  // namespace qrn::platform
