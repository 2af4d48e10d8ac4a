// The facade's source session: one way to open a card or files, the open table's outcomes, one
// timeline, and the catalogue left alone while a card job runs.
#include <gtest/gtest.h>

#include <filesystem>

#include "ControlTestSupport.h"
#include "TestSupport.h"
#include "jobs/JobRecordBuilder.h"
#include "maintenance/CDiskSystem.h"

namespace qrn::test {
namespace {

// The spec has `recordings` recordings of one second each; every other field stays at its default.
recsim::CardImageSpec CardOf(int recordings) {
    recsim::CardImageSpec spec;
    spec.recordings = recordings;
    spec.recording.seconds = 1;
    return spec;
}

// The start times of the timeline's entries: what the grid, the group list and qrn ls show.
std::vector<int64_t> Starts(const Timeline& timeline) {
    // The starts keep the timeline's entry order, so comparing two vectors also compares that
    // order.
    std::vector<int64_t> starts;
    for (const TimelineEntry& entry : timeline.Entries()) starts.push_back(entry.start);
    return starts;
}

// CardOpenOutcome maps an attach result and a recording count to an outcome. Attach 0 opens only
// with recordings (0 recordings is no data), -7 is also no data, -1 to -3 and 4 mean check the
// disk, -8 means no privilege, and -4, -5, -6, -9 and -30 mean not formatted.
TEST(SourceSession, CardAttachResultsGiveTheOpenTablesOutcomes) {
    const struct {
        int32_t attach, recordings;
        SourceOpenOutcome outcome;
    } cases[] = {
        {0, 3, SourceOpenOutcome::kOpened},         {0, 0, SourceOpenOutcome::kNoData},
        {-7, 0, SourceOpenOutcome::kNoData},        {-1, 0, SourceOpenOutcome::kCheckTheDisk},
        {-2, 0, SourceOpenOutcome::kCheckTheDisk},  {-3, 0, SourceOpenOutcome::kCheckTheDisk},
        {4, 0, SourceOpenOutcome::kCheckTheDisk},   {-8, 0, SourceOpenOutcome::kNoPrivilege},
        {-4, 0, SourceOpenOutcome::kNotFormatted},  {-5, 0, SourceOpenOutcome::kNotFormatted},
        {-6, 0, SourceOpenOutcome::kNotFormatted},  {-9, 0, SourceOpenOutcome::kNotFormatted},
        {-30, 0, SourceOpenOutcome::kNotFormatted},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CardOpenOutcome(c.attach, c.recordings), c.outcome) << c.attach << " / " << c.recordings;
}

TEST(SourceSession, ACardOpensWithItsPasswordAndClosesCompletely) {
    TempDir dir;
    const std::string card = MakeCard(dir, "card.img", CardOf(3));
    ASSERT_EQ(CDiskSystem().ChangePassword(card, "", "1234"), 0);
    YQCtrl control;

    // A wrong password is refused before any attach, so neither the card file system nor a source
    // is left open.
    SourceOpenResult refused = control.OpenSource({SourceForm::kCard, {card}, "4321"});
    EXPECT_EQ(refused.outcome, SourceOpenOutcome::kPasswordRefused);
    EXPECT_EQ(refused.passwordCheck, PasswordCheck::kWrongPassword);
    EXPECT_FALSE(control.CardFileSystem().IsOpen());
    EXPECT_FALSE(control.SourceOpen());

    const SourceOpenResult opened = control.OpenSource({SourceForm::kCard, {card}, "1234"});
    ASSERT_TRUE(opened.Opened());
    EXPECT_EQ(opened.recordings, 3);
    EXPECT_TRUE(control.IsCardSource());
    // CardDevice is the decimal text of the attached card's physical drive number.
    EXPECT_EQ(control.CardDevice(), std::to_string(control.CardFileSystem().PhysicalDrive()));
    EXPECT_EQ(control.Catalogue().Entries().size(), 3u);
    EXPECT_EQ(control.GetTimeline().Entries().size(), 3u);

    // Closing a card source detaches the card and empties both the catalogue and the timeline.
    EXPECT_TRUE(control.CloseSource());
    EXPECT_FALSE(control.CardFileSystem().IsOpen());
    EXPECT_FALSE(control.IsCardSource());
    EXPECT_TRUE(control.Catalogue().Entries().empty());
    EXPECT_TRUE(control.GetTimeline().Entries().empty());
}

TEST(SourceSession, ACardWithoutRecordingsIsNoDataAndIsLetGo) {
    TempDir dir;
    const std::string card = MakeCard(dir, "empty.img", CardOf(0));
    YQCtrl control;
    const SourceOpenResult result = control.OpenSource({SourceForm::kCard, {card}, ""});
    EXPECT_EQ(result.outcome, SourceOpenOutcome::kNoData);
    // The attach itself succeeded (0); the card is detached again only because it holds no
    // recordings.
    EXPECT_EQ(result.attachResult, 0);
    EXPECT_FALSE(control.CardFileSystem().IsOpen());
    EXPECT_FALSE(control.SourceOpen());
}

// Each file form must give the same outcome and start times with an engine as without one. A
// missing single recording opens nothing.
TEST(SourceSession, EveryFileFormBuildsTheSameTimelineWithOrWithoutAnEngine) {
    TempDir dir;
    recsim::RecordingSpec spec;
    spec.seconds = 1;
    const std::vector<std::string> paths = WriteRecordings(dir, spec, 3);
    const struct {
        const char* name;
        SourceRequest request;
        std::size_t recordings;
    } cases[] = {
        {"folder", {SourceForm::kFolder, {dir.Path()}, ""}, 3},
        {"list", {SourceForm::kRecordingList, paths, ""}, 3},
        {"one recording", {SourceForm::kOneRecording, {paths[1]}, ""}, 1},
        {"missing recording", {SourceForm::kOneRecording, {dir.File("none.AVI")}, ""}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        YQCtrl alone;
        // Without an engine, OpenSource builds the catalogue and timeline in the control itself.
        const SourceOpenResult without = alone.OpenSource(c.request);
        EXPECT_EQ(without.Opened(), c.recordings > 0);
        EXPECT_EQ(alone.GetTimeline().Entries().size(), c.recordings);

        Facade facade;
        ASSERT_NE(facade.engine, nullptr);
        const SourceOpenResult with = facade.control.OpenSource(c.request);
        EXPECT_EQ(with.outcome, without.outcome);
        if (with.Opened()) {
            // With an engine, the control's catalogue must be the engine's own object, or the
            // window and the player would list different recordings.
            EXPECT_EQ(&facade.control.Catalogue(), &facade.engine->Catalogue())
                << "the engine plays another list";
        }
        EXPECT_EQ(Starts(facade.control.GetTimeline()), Starts(alone.GetTimeline()));
        // Opening one recording leaves the engine's playlist empty; the folder and list forms fill
        // it with every recording.
        EXPECT_EQ(facade.engine->GetPlaylist().size(),
                  c.request.form == SourceForm::kOneRecording ? 0u : c.recordings);
        // CloseSource must empty the engine's catalogue too.
        facade.control.CloseSource();
        EXPECT_TRUE(facade.engine->Catalogue().Entries().empty());
    }
}

// A facade with a damaged card open, whose repair is started and held: nobody takes its first
// progress notification, which the repair sends and waits on.
struct HeldRepair : Facade {
    // Recording 1 is damaged by power loss, and its group is queued for repair. The repair sends
    // its first progress notification and waits on it; the test never takes it, so the job stays
    // running.
    explicit HeldRepair(const TempDir& dir) {
        recsim::CardImageSpec spec = CardOf(3);
        spec.damage[1].powerLoss = true;
        image = MakeCard(dir, "card.img", spec);
        EXPECT_TRUE(control.OpenSource({SourceForm::kCard, {image}, ""}).Opened());
        // BackupFATByGroup returns 0 once the job has been started.
        EXPECT_EQ(control.BackupFATByGroup(JobEvent::kRepairByGroup,
                                           RecordsFromGroupRows(control.GetTimeline(), {1}, std::string()),
                                           SplitMode::kFromDialog),
                  0);
    }
    std::string image;
};

// While a job runs, opening a folder gives kJobRunning, CloseSource returns false, ReloadSource
// returns -1, and the card source and its timeline stay as they were.
TEST(SourceSession, TheCatalogueStaysAsItIsWhileAJobRuns) {
    TempDir dir;
    HeldRepair facade(dir);
    ASSERT_TRUE(facade.control.JobRunning());
    const std::vector<int64_t> before = Starts(facade.control.GetTimeline());

    EXPECT_EQ(facade.control.OpenSource({SourceForm::kFolder, {dir.Path()}, ""}).outcome,
              SourceOpenOutcome::kJobRunning);
    EXPECT_FALSE(facade.control.CloseSource());
    EXPECT_EQ(facade.control.ReloadSource(), -1);
    EXPECT_TRUE(facade.control.IsCardSource());
    EXPECT_EQ(Starts(facade.control.GetTimeline()), before);
    EXPECT_TRUE(facade.control.JobRunning());

    // Once the job is stopped, the source can be closed.
    facade.control.StopJob();
    EXPECT_TRUE(facade.control.CloseSource());
}

TEST(SourceSession, DestroyingTheEngineStopsTheJobFirst) {
    TempDir dir;
    HeldRepair facade(dir);
    ASSERT_TRUE(facade.control.JobRunning());
    // DestroyEngine must stop the held job and end its thread before the engine goes; the source
    // goes with the engine's catalogue.
    facade.control.DestroyEngine();
    EXPECT_FALSE(facade.control.JobRunning());
    EXPECT_FALSE(facade.control.JobContext().HasThread());
    EXPECT_EQ(facade.control.Engine(), nullptr);
    EXPECT_FALSE(facade.control.SourceOpen()) << "the source lived in the engine's catalogue";
}

// Deleting group 1 of three rebuilds the timeline from entries 0 and 2 and refills the playlist.
// Deleting both that remain closes the source. JobEnded returns 2 and then 0, the count of entries
// left each time.
TEST(SourceSession, AJobThatChangedTheCardLeavesARebuiltTimeline) {
    TempDir dir;
    const std::string card = MakeCard(dir, "card.img", CardOf(3));
    Facade facade;
    ASSERT_TRUE(facade.control.OpenSource({SourceForm::kCard, {card}, ""}).Opened());
    ASSERT_EQ(facade.control.GetTimeline().Groups().size(), 3u);
    const std::vector<int64_t> before = Starts(facade.control.GetTimeline());

    ASSERT_EQ(facade.control.BackupFATByGroup(JobEvent::kDeleteByGroup,
                                              RecordsFromGroupRows(facade.control.GetTimeline(), {1}, ""),
                                              SplitMode::kFromDialog),
              0);
    ASSERT_TRUE(facade.Await(UM_JOB_DONE).has_value());
    EXPECT_EQ(facade.control.JobEnded(), 2);
    // The two start times that remain keep their original order.
    EXPECT_EQ(Starts(facade.control.GetTimeline()), (std::vector<int64_t>{before[0], before[2]}));
    EXPECT_EQ(facade.engine->GetPlaylist().size(), 2u);

    // Deleting what is left closes the source.
    ASSERT_EQ(facade.control.BackupFATByGroup(JobEvent::kDeleteByGroup,
                                              RecordsFromGroupRows(facade.control.GetTimeline(), {0, 1}, ""),
                                              SplitMode::kFromDialog),
              0);
    ASSERT_TRUE(facade.Await(UM_JOB_DONE).has_value());
    EXPECT_EQ(facade.control.JobEnded(), 0);
    EXPECT_FALSE(facade.control.SourceOpen());
    EXPECT_TRUE(facade.control.GetTimeline().Entries().empty());
}

// The progress bar reaches its end exactly: every job sends as many progress notifications as
// its progress step counts on.
TEST(SourceSession, AJobsProgressNotificationsAddUpToTheWholeBar) {
    TempDir dir;
    recsim::CardImageSpec spec = CardOf(4);
    spec.recording.seconds = 2;
    // Recording 2 is damaged by power loss, so the repair case has work to do on row 2.
    spec.damage[2].powerLoss = true;
    const std::string card = MakeCard(dir, "card.img", spec);
    const std::string folder = dir.File("out") + "/";
    std::filesystem::create_directory(folder);
    const struct {
        const char* name;
        JobEvent event;
        std::vector<int32_t> rows;
        std::string folder;
    } cases[] = {
        {"backup", JobEvent::kBackupByGroup, {0, 1}, folder},
        {"kml", JobEvent::kKmlByGroup, {0, 1, 3}, folder},
        {"repair", JobEvent::kRepairByGroup, {2}, ""},
        {"delete", JobEvent::kDeleteByGroup, {0, 3}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Facade facade;
        ASSERT_TRUE(facade.control.OpenSource({SourceForm::kCard, {card}, ""}).Opened());
        ASSERT_EQ(facade.control.GetTimeline().Groups().size(), 4u);
        const std::vector<JobGroup> records =
            RecordsFromGroupRows(facade.control.GetTimeline(), c.rows, c.folder);
        // Each UM_JOB_PROGRESS notification counts one step; with a step of 0.25, four
        // notifications fill the bar.
        const double step = JobProgressStep(facade.control.GetTimeline(), c.event, records);
        ASSERT_EQ(facade.control.BackupFATByGroup(c.event, records, SplitMode::kBothChannels), 0);
        double progress = 0;
        for (;;) {
            // A timeout gives no notification, and the assertion ends the case instead of waiting
            // forever.
            const std::optional<Notification> next =
                facade.notifications.Take(std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
            ASSERT_TRUE(next.has_value());
            if (next->number == UM_JOB_PROGRESS) progress += step;
            // An error also ends the loop, but it fails the case.
            if (next->number == UM_JOB_DONE || next->number == UM_JOB_ERROR) {
                EXPECT_EQ(next->number, UM_JOB_DONE);
                break;
            }
        }
        // The total must reach 1.0 to within 1e-9; a missing or extra notification would be off by
        // a whole step.
        EXPECT_NEAR(progress, 1.0, 1e-9);
        // JobEnded is called after UM_JOB_DONE, as the other card-job tests do.
        facade.control.JobEnded();
    }
}

}  // namespace
}  // namespace qrn::test
