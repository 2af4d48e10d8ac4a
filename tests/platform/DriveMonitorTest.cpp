// What block-device events mean for the drive list, without real hardware: the events are
// described as udev gives them, the drive list is the test's.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/DriveMonitorTracker.h"

namespace qrn::platform {
namespace {

BlockEvent Event(const char* action, const char* devType, const char* node, bool mediaChange = false,
                 uint64_t sectors = 0) {
    BlockEvent event;
    event.action = action;
    event.devType = devType;
    event.devNode = node;
    event.mediaChange = mediaChange;
    event.sectors = sectors;
    return event;
}

TEST(DriveMonitorTrackerTest, EventsOfWholeDisksCount) {
    const struct {
        BlockEvent event;
        DriveChange change;
    } cases[] = {
        {Event("add", "disk", "/dev/sdb", false, 31116288), DriveChange::kAppeared},
        {Event("add", "disk", "/dev/sdb"), DriveChange::kAppeared},  // a reader without a card
        {Event("remove", "disk", "/dev/sdb"), DriveChange::kGone},
        {Event("add", "partition", "/dev/sdb1", false, 31000000), DriveChange::kNone},
        {Event("remove", "partition", "/dev/sdb1"), DriveChange::kNone},
        {Event("change", "disk", "/dev/sdb", true, 31116288), DriveChange::kAppeared},  // card in
        {Event("change", "disk", "/dev/sdb", true, 0), DriveChange::kGone},             // card out
        {Event("change", "disk", "/dev/sdb", false, 31116288), DriveChange::kNone},
        {Event("bind", "disk", "/dev/sdb"), DriveChange::kNone},
        {Event("add", "disk", ""), DriveChange::kNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DriveMonitorTracker::Classify(c.event), c.change)
            << c.event.action << " " << c.event.devType << " " << c.event.devNode;
    }
}

// A drive list the test fills; a scan appends what the "kernel" shows.
struct FakeDriveList {
    std::vector<DriveInfo> drives;
    std::vector<std::string> kernel;  // listable disks present now
    int scans = 0;

    void Scan() {
        ++scans;
        for (const std::string& node : kernel) {
            const bool known = std::any_of(drives.begin(), drives.end(),
                                           [&node](const DriveInfo& drive) { return drive.path == node; });
            if (known) continue;
            DriveInfo drive;
            drive.number = static_cast<int>(drives.size());
            drive.path = node;
            drives.push_back(drive);
        }
    }
    DriveMonitorTracker Tracker() {
        return DriveMonitorTracker([this] { Scan(); }, [this] { return drives; });
    }
};

TEST(DriveMonitorTrackerTest, OnlyDrivesOfTheListChangeIt) {
    FakeDriveList list;
    DriveInfo image;
    image.number = 0;
    image.path = "/tmp/card.img";
    image.kind = DriveKind::Image;
    list.drives.push_back(image);
    DriveMonitorTracker tracker = list.Tracker();

    // A stick and its partition arrive: one scan, one drive appeared.
    list.kernel = {"/dev/sdb"};
    DriveMonitorUpdate update = tracker.Apply(
        {Event("add", "disk", "/dev/sdb", false, 1000), Event("add", "partition", "/dev/sdb1", false, 900)});
    EXPECT_TRUE(update.listChanged);
    EXPECT_EQ(update.appeared, std::vector<int>{1});
    EXPECT_EQ(list.scans, 1);

    // A disk that is not listable (a loop device, a fixed disk) changes nothing.
    update = tracker.Apply({Event("add", "disk", "/dev/loop3", false, 1000)});
    EXPECT_FALSE(update.listChanged);
    EXPECT_TRUE(update.appeared.empty());

    // Partition events alone do not scan.
    update = tracker.Apply({Event("change", "partition", "/dev/sdb1")});
    EXPECT_FALSE(update.listChanged);
    EXPECT_EQ(list.scans, 2);

    // Pulled out: the list changed, nothing appeared; the drive keeps its number when it comes back.
    list.kernel.clear();
    update = tracker.Apply({Event("remove", "partition", "/dev/sdb1"), Event("remove", "disk", "/dev/sdb")});
    EXPECT_TRUE(update.listChanged);
    EXPECT_TRUE(update.appeared.empty());
    EXPECT_EQ(list.scans, 2) << "a removal needs no scan";

    list.kernel = {"/dev/sdb"};
    update = tracker.Apply({Event("change", "disk", "/dev/sdb", true, 1000)});
    EXPECT_EQ(update.appeared, std::vector<int>{1});

    // A card in and out within one batch leaves nothing to open.
    update = tracker.Apply(
        {Event("change", "disk", "/dev/sdb", true, 1000), Event("change", "disk", "/dev/sdb", true, 0)});
    EXPECT_TRUE(update.listChanged);
    EXPECT_TRUE(update.appeared.empty());
}

TEST(DriveMonitorTest, TheMonitorOpensOrSaysItCannot) {
    DriveMonitor monitor;
    // In a container without udev's netlink the monitor is simply not valid.
    EXPECT_EQ(monitor.Valid(), monitor.Fd() >= 0);
    // Reading never blocks, whether events wait or not.
    monitor.ReadEvents();
}

}  // namespace
}  // namespace qrn::platform
