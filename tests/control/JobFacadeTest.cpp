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
    explicit CardFacade(const TempDir& dir, bool damaged = false) {
        recsim::CardImageSpec spec;
        spec.recordings = 3;
        spec.recording.seconds = 1;
        if (damaged)
            spec.damage[1].powerLoss = true;
        else
            spec.lockPairs.push_back({1, {0, 0x02}});
        image = MakeCard(dir, "card.img", spec);
        const int number = platform::DriveList::Instance().FindByPath(image)->number;
        EXPECT_TRUE(control.SetSource("car2://" + std::to_string(number)));
        EXPECT_EQ(control.OpenCard(image), 0);
        engine->SetSourceKind(RecordingCatalogue::kSourceCard, &control.CardFileSystem());
        engine->LoadFileList(std::string());
        timeline.Build(engine->Catalogue());
    }
    ~CardFacade() { engine->SetSourceKind(RecordingCatalogue::kSourceFiles); }

    std::string image;
    Timeline timeline;
};

TEST(FacadeJobs, AJobRunsOnTheFacadesCardAndEndsWithDone) {
    TempDir dir;
    CardFacade facade(dir);
    ASSERT_EQ(facade.timeline.Groups().size(), 3u);
    ASSERT_TRUE(facade.timeline.Entries()[1].Locked());
    EXPECT_EQ(facade.control.BackupFATByGroup(AVI_EVENT_UNLOCK_BY_GROUP,
                                              RecordsFromGroupRows(facade.timeline, {1}, std::string()), 0),
              0);
    const auto done = facade.Await(UM_JOB_DONE);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->source, reinterpret_cast<uintptr_t>(&facade.control));
    facade.control.StopJob();
    EXPECT_FALSE(facade.control.JobRunning());
    ASSERT_EQ(facade.control.CardFileSystem().LoadFileEntry(), 0);
    EXPECT_FALSE(facade.control.CardFileSystem().GetFileEntries()[1].Locked());

    // The KML export of groups reads the engine's catalogue.
    const std::string folder = dir.File("kml") + "/";
    std::filesystem::create_directory(folder);
    const std::vector<JobGroup> records = RecordsFromGroupRows(facade.timeline, {0, 2}, folder);
    EXPECT_EQ(facade.control.BackupFATByGroup(AVI_EVENT_KML_BY_GROUP, records, 3), 0);
    ASSERT_TRUE(facade.Await(UM_JOB_DONE).has_value());
    for (const JobGroup& record : records) EXPECT_TRUE(std::filesystem::exists(record.outputPath + ".kml"));
}

TEST(FacadeJobs, JobsThatCannotRunAreRefusedBeforeTheyStart) {
    TempDir dir;
    CardFacade facade(dir);
    std::vector<JobGroup> unnamed = RecordsFromGroupRows(facade.timeline, {0}, std::string());
    unnamed.front().outputPath.clear();
    EXPECT_EQ(facade.control.BackupFATByGroup(AVI_EVENT_RECORD_BY_GROUP, unnamed, 0), -1) << "no output path";
    EXPECT_EQ(facade.control.BackupFATByGroup(AVI_EVENT_DELETE_BY_GROUP, {}, 0), -1) << "no group";

    facade.control.SetSource(dir.Path());
    EXPECT_EQ(facade.control.BackupFATByGroup(AVI_EVENT_DELETE_BY_GROUP, unnamed, 0), -1) << "not a card";
    EXPECT_FALSE(facade.control.JobRunning());
    EXPECT_FALSE(facade.notifications.TakeNumber(UM_JOB_DONE, std::chrono::milliseconds(0)).has_value());
}

TEST(FacadeJobs, StoppingARepairReleasesTheProgressItWaitsOn) {
    TempDir dir;
    CardFacade facade(dir, true);
    ASSERT_TRUE(facade.timeline.Entries()[1].Damaged());
    TraceCapture traces;
    // Nobody takes the notifications: the repair's first progress waits for the window.
    ASSERT_EQ(facade.control.BackupFATByGroup(AVI_EVENT_REPAIR_BY_GROUP,
                                              RecordsFromGroupRows(facade.timeline, {1}, std::string()), 0),
              0);
    facade.control.StopJob();
    EXPECT_FALSE(facade.control.JobContext().HasThread()) << "the job ended instead of being let go";
    EXPECT_FALSE(traces.Contains("<ASSERT>: someone thread death waiting...\n"));
    EXPECT_FALSE(facade.control.JobRunning());
}

}  // namespace
}  // namespace qrn::test
