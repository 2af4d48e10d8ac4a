// The KML export of groups works from what it copied of the catalogue when it was set: the
// catalogue is the controlling thread's and may be reloaded while the job runs. Run under
// ThreadSanitizer with the other job tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "../JobTestSupport.h"
#include "KmlTestHelpers.h"
#include "jobs/JobRecordBuilder.h"

namespace qrn {
namespace {

using test::CatalogueCard;
using test::ReadWholeFile;
using test::TempDir;
using test::TestJobNotifier;

TEST(KmlCatalogueSnapshot, TheCatalogueIsReloadedWhileAKmlExportOfGroupsRuns) {
    TempDir dir;
    const std::string image = test::MakeCard(dir, "card.img", test::OneGroupCard(3, 2));
    CatalogueCard card;
    ASSERT_TRUE(card.Open(image));
    ASSERT_EQ(card.timeline.Groups().size(), 1u);
    const std::string calm = dir.File("calm") + "/", busy = dir.File("busy") + "/";
    std::filesystem::create_directory(calm);
    std::filesystem::create_directory(busy);

    // The export with nothing else going on.
    std::vector<JobGroup> records = RecordsFromGroupRows(card.timeline, {0}, calm);
    const std::string name = std::filesystem::path(records.front().outputPath).filename().string() + ".kml";
    {
        TestJobNotifier notifier;
        CSourceBoxCtx worker(&notifier);
        test::RunJob(worker, notifier, card.driveNumber, &card.access, records, AVI_EVENT_KML_BY_GROUP);
        ASSERT_EQ(worker.WrittenFiles(), std::vector<std::string>{calm + name});
    }
    const std::string expected = ReadWholeFile(calm + name);
    const std::vector<std::string> lines = test::CrLfLines(expected);
    ASSERT_GE(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.ends_with(",30"); }),
              4)
        << "a fix a second of the 'A' and 'B' recordings ('C' fixes are not exported)";

    // The same export while the test thread reloads the catalogue: the job is held at its first
    // progress until the catalogue has been reloaded, and the reloads go on until it ends.
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    int reloads = 0;
    TestJobNotifier notifier;
    notifier.onEvent = [&](uint32_t number) {
        if (number != UM_JOB_PROGRESS) return;
        std::unique_lock<std::mutex> hold(lock);
        started = true;
        changed.notify_all();
        changed.wait(hold, [&] { return reloads >= 2; });
    };
    CSourceBoxCtx worker(&notifier);
    worker.SetCardDrive(card.driveNumber);
    worker.SetCatalogue(&card.access);
    worker.SetGroupJob(RecordsFromGroupRows(card.timeline, {0}, busy), AVI_EVENT_KML_BY_GROUP);
    ASSERT_TRUE(worker.Start());
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return started; });
    }
    while (!notifier.WaitForEnd(std::chrono::seconds(0))) {
        EXPECT_EQ(card.catalogue.LoadFileList(std::string()), 3);
        std::lock_guard<std::mutex> hold(lock);
        ++reloads;
        changed.notify_all();
    }
    worker.Stop(-1);
    EXPECT_GE(reloads, 2);
    EXPECT_EQ(notifier.Count(UM_JOB_DONE), 1u);
    EXPECT_EQ(worker.WrittenFiles(), std::vector<std::string>{busy + name});
    EXPECT_EQ(ReadWholeFile(busy + name), expected);
}

}  // namespace
}  // namespace qrn
