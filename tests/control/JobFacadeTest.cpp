/*
 * Runs jobs through the facade on a simulated card image and checks what they leave on the card
 * and in the notification queue. CardFacade builds three one-second recordings, opens the image as
 * a card source and checks the card device against the drive list. A job started with
 * BackupFATByGroup returns 0 at once and reports its end later as UM_JOB_DONE. A job that cannot
 * run returns -1 and posts nothing. Stopping a repair that is blocked on its own progress must end
 * its thread.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ControlTestSupport.h"
#include "TestSupport.h"
#include "base/Trace.h"
#include "catalogue/Timeline.h"
#include "jobs/JobRecordBuilder.h"
#include "platform/DriveList.h"

namespace qrn::test {
namespace {

// A facade playing a card of three one-second recordings, the second one locked (or, with
// damaged, the second one cut off by power loss).
struct CardFacade : Facade {
    // Entry 1 is the one the tests touch: the lock pair for recording 1 makes it read as locked,
    // and power loss at index 1 makes it read as damaged instead.
    explicit CardFacade(const TempDir& dir, bool damaged = false) {
        recsim::CardImageSpec spec;
        spec.recordings = 3;
        spec.recording.seconds = 1;
        if (damaged)
            spec.damage[1].powerLoss = true;
        else
            spec.lockPairs.push_back({1, {0, 0x02}});
        image = MakeCard(dir, "card.img", spec);
        // The card device must be the number the drive list gives for the image's path, not the
        // path itself.
        EXPECT_TRUE(control.OpenSource({SourceForm::kCard, {image}, ""}).Opened());
        EXPECT_EQ(control.CardDevice(),
                  std::to_string(platform::DriveList::Instance().FindByPath(image)->number));
    }

    std::string image;
    // Bound to the base's control, which is built before this member, so it reads the timeline of
    // the card opened above.
    const Timeline& timeline = control.GetTimeline();
};

TEST(FacadeJobs, AJobRunsOnTheFacadesCardAndEndsWithDone) {
    TempDir dir;
    CardFacade facade(dir);
    ASSERT_EQ(facade.timeline.Groups().size(), 3u);
    ASSERT_TRUE(facade.timeline.Entries()[1].Locked());
    // A return of 0 means only that the job started; the test then waits up to kWait for its
    // UM_JOB_DONE.
    EXPECT_EQ(facade.control.BackupFATByGroup(JobEvent::kUnlockByGroup,
                                              RecordsFromGroupRows(facade.timeline, {1}, std::string()),
                                              SplitMode::kFromDialog),
              0);
    const auto done = facade.Await(UM_JOB_DONE);
    ASSERT_TRUE(done.has_value());
    // The notification's source is the address of the control that ran the job.
    EXPECT_EQ(done->source, reinterpret_cast<uintptr_t>(&facade.control));
    facade.control.StopJob();
    EXPECT_FALSE(facade.control.JobRunning());
    // The card's entries are reloaded and must load with 0 before the check, so it sees what the
    // job wrote to the image.
    ASSERT_EQ(facade.control.CardFileSystem().LoadFileEntry(), 0);
    EXPECT_FALSE(facade.control.CardFileSystem().GetFileEntries()[1].Locked());

    // The KML export of groups reads the session's catalogue (the engine's).
    const std::string folder = dir.File("kml") + "/";
    std::filesystem::create_directory(folder);
    const std::vector<JobGroup> records = RecordsFromGroupRows(facade.timeline, {0, 2}, folder);
    EXPECT_EQ(facade.control.BackupFATByGroup(JobEvent::kKmlByGroup, records, SplitMode::kBothChannels), 0);
    ASSERT_TRUE(facade.Await(UM_JOB_DONE).has_value());
    for (const JobGroup& record : records) EXPECT_TRUE(std::filesystem::exists(record.outputPath + ".kml"));
}

// Each refusal returns -1: an empty output path, an empty group list, no job, and a source that is
// not a card.
TEST(FacadeJobs, JobsThatCannotRunAreRefusedBeforeTheyStart) {
    TempDir dir;
    CardFacade facade(dir);
    std::vector<JobGroup> unnamed = RecordsFromGroupRows(facade.timeline, {0}, std::string());
    unnamed.front().outputPath.clear();
    const SplitMode both = SplitMode::kBothChannels;
    EXPECT_EQ(facade.control.BackupFATByGroup(JobEvent::kBackupByGroup, unnamed, both), -1)
        << "no output path";
    EXPECT_EQ(facade.control.BackupFATByGroup(JobEvent::kDeleteByGroup, {}, both), -1) << "no group";
    EXPECT_EQ(facade.control.BackupFATByGroup(JobEvent::kNone, unnamed, both), -1) << "no job";

    // A plain directory as the source leaves card mode, so even a job with valid groups is
    // refused.
    facade.control.SetSource(dir.Path());
    EXPECT_EQ(facade.control.BackupFATByGroup(JobEvent::kDeleteByGroup, unnamed, both), -1) << "not a card";
    EXPECT_FALSE(facade.control.JobRunning());
    // A zero wait shows that no refused job queued a UM_JOB_DONE.
    EXPECT_FALSE(facade.notifications.TakeNumber(UM_JOB_DONE, std::chrono::milliseconds(0)).has_value());
}

TEST(FacadeJobs, StoppingARepairReleasesTheProgressItWaitsOn) {
    TempDir dir;
    CardFacade facade(dir, true);
    ASSERT_TRUE(facade.timeline.Entries()[1].Damaged());
    TraceCapture traces;
    // Nobody takes the notifications: the repair's first progress waits for the window.
    ASSERT_EQ(facade.control.BackupFATByGroup(JobEvent::kRepairByGroup,
                                              RecordsFromGroupRows(facade.timeline, {1}, std::string()),
                                              SplitMode::kFromDialog),
              0);
    // StopJob has to release the blocked progress wait and end the thread rather than leave it
    // running on its own.
    facade.control.StopJob();
    EXPECT_FALSE(facade.control.JobContext().HasThread()) << "the job ended instead of being let go";
    // No assertion trace about waiting on a dying thread may appear.
    EXPECT_FALSE(traces.Contains("<ASSERT>: someone thread death waiting...\n"));
    EXPECT_FALSE(facade.control.JobRunning());
}

}  // namespace
}  // namespace qrn::test
