// The main window's logic against the real facade on simulated cards, with the window system,
// the source dialog and the views faked.
#include <gtest/gtest.h>

#include <filesystem>

#include "ControlTestSupport.h"
#include "FakeWindowServices.h"
#include "MainWindowFakes.h"
#include "MemoryPreferenceStore.h"
#include "TestSupport.h"
#include "TimelineViewsFakes.h"
#include "WaitUntil.h"
#include "base/TextIds.h"
#include "catalogue/Timeline.h"
#include "jobs/JobRecordBuilder.h"
#include "maintenance/CDiskSystem.h"
#include "playback/video/MemoryVideoSurface.h"
#include "window/main/CYQPLAYDlg.h"
#include "window/services/ControlIds.h"

namespace qrn::window::test {
namespace {

using qrn::test::TempDir;

recsim::CardImageSpec CardOf(int recordings) {
    // Each of the `recordings` simulated recordings lasts 1 s.
    recsim::CardImageSpec spec;
    spec.recordings = recordings;
    spec.recording.seconds = 1;
    return spec;
}

// A main window with its fakes and the real layout; `drives` are what the drive list offers, in
// order.
struct MainWindow {
    explicit MainWindow(std::vector<std::string> drives = {}) {
        surface.SetClientRect({0, 0, 848, 480});
        surface.SetScreenRect({0, 0, 1920, 1080});
        sources.drives = std::move(drives);
        // Routes every pumped notification to the dialog, as the window's event loop would.
        services.Sink().SetHandler([this](const Notification& n) { dialog.OnNotification(n); });
    }
    // The destructor body runs before any member is destroyed, so the dialog shuts down while the
    // facade and fakes it uses still exist.
    ~MainWindow() { dialog.Shutdown(); }

    // Hands the window every notification queued so far (as the window's event loop does).
    void Pump() { services.Sink().Pump(); }
    // Pumps until notification `number` was handled.
    bool PumpUntil(uint32_t number) {
        // Gives up after 30 s and returns false, which the callers' ASSERTs turn into a failure
        // rather than a hang.
        return qrn::test::WaitUntil(
            [&] {
                Pump();
                const std::vector<uint32_t> handled = services.Sink().Handled();
                return std::find(handled.begin(), handled.end(), number) != handled.end();
            },
            std::chrono::seconds(30));
    }
    // A control the dialog never enabled or showed reads as false.
    bool Enabled(int32_t id) const { return services.Control(id).enabled.value_or(false); }
    bool Shown(int32_t id) const { return services.Control(id).shown.value_or(false); }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : services.MessageBoxes()) texts.push_back(box.text);
        return texts;
    }

    MemoryVideoSurface surface;
    FakeWindowServices services;
    YQCtrl facade;
    ScriptedSources sources;
    FakeSurface views;
    prefs::test::MemoryPreferenceStore preferences;
    CObjLayout layout{services, {}};
    // Declared last, so every member passed to it is constructed before it.
    CYQPLAYDlg dialog{
        {services, facade, sources, views, layout, preferences, StringTable::kEnglish, &surface, nullptr}};
};

TEST(MainWindowStart, TheFirstCardThatAcceptsTheEmptyPasswordOpensByItself) {
    TempDir dir;
    recsim::CardImageSpec notACard;
    notACard.unformatted = true;
    // An unformatted image is not a recorder card and is skipped. The first card that opens with
    // the empty password is used, and the second card stays unopened.
    const std::string notRecorder = qrn::test::MakeCard(dir, "blank.img", notACard);
    const std::string first = qrn::test::MakeCard(dir, "first.img", CardOf(3));
    const std::string second = qrn::test::MakeCard(dir, "second.img", CardOf(2));
    MainWindow window({notRecorder, first, second});
    window.dialog.Initialise();

    const MainWindowState& state = window.dialog.State();
    EXPECT_TRUE(state.sourceOpen);
    EXPECT_EQ(state.sourceKind, SourceKind::kCard);
    EXPECT_EQ(state.cardPath, first);
    EXPECT_EQ(state.controlState, ControlState::kLoaded);
    EXPECT_EQ(window.views.groups.size(), 3u);
    EXPECT_EQ(window.views.grid.size(), 3u);
    EXPECT_TRUE(window.Enabled(kIdPlayPause));
    EXPECT_TRUE(window.Enabled(kIdToolbox));
    EXPECT_TRUE(window.services.MessageBoxes().empty());
    // After the automatic open, focus rests on the Open button.
    EXPECT_EQ(window.services.Focused().value_or(0), kIdOpen);
}

TEST(MainWindowStart, WithoutACardOnlyOpenIsEnabled) {
    TempDir dir;
    const std::string locked = qrn::test::MakeCard(dir, "locked.img", CardOf(2));
    // Changing the password to 1234 makes the empty password fail at start-up, so nothing opens by
    // itself.
    ASSERT_EQ(CDiskSystem().ChangePassword(locked, "", "1234"), 0);
    MainWindow window({locked});
    window.dialog.Initialise();

    EXPECT_FALSE(window.dialog.State().sourceOpen);
    EXPECT_EQ(window.dialog.State().controlState, ControlState::kInitial);
    EXPECT_TRUE(window.Enabled(kIdOpen));
    for (const int32_t id : {kIdPlayPause, kIdStop, kIdSnapshot, kIdSave, kIdSlow, kIdFast, kIdDelete})
        EXPECT_FALSE(window.Enabled(id)) << id;
    EXPECT_TRUE(window.services.MessageBoxes().empty());

    // OPEN: no drive accepts the empty password, so the dialog offers the password field; the
    // right password opens the card.
    window.sources.answers.push_back(CardChoice(locked, "1234"));
    window.dialog.OnOpen();
    // The source dialog was shown exactly once, with its password field enabled.
    ASSERT_EQ(window.sources.passwordFieldEnabled, std::vector<bool>{true});
    EXPECT_TRUE(window.dialog.State().sourceOpen);
    EXPECT_EQ(window.dialog.State().controlState, ControlState::kLoaded);
    EXPECT_EQ(window.views.groups.size(), 2u);
}

TEST(MainWindowOpen, EveryFailedOpenShowsItsMessageAndLeavesTheWindowIdle) {
    TempDir dir;
    recsim::CardImageSpec blankSpec;
    blankSpec.unformatted = true;
    const std::string blank = qrn::test::MakeCard(dir, "blank.img", blankSpec);
    const std::string empty = qrn::test::MakeCard(dir, "empty.img", CardOf(0));
    const std::string locked = qrn::test::MakeCard(dir, "locked.img", CardOf(1));
    ASSERT_EQ(CDiskSystem().ChangePassword(locked, "", "1234"), 0);
    const std::string noRecordings = dir.File("nothing");
    std::filesystem::create_directory(noRecordings);

    const struct {
        SourceDialogResult choice;
        std::string text;
        std::string caption;
    } cases[] = {
        {CardChoice(blank, ""), "Please make sure your disk is " + blank + " .", ""},
        {CardChoice(empty, ""), "Disk data error or no video data!!", "Warning"},
        {CardChoice(locked, "4321"), "Wrong password !!", ""},
        {PathChoice(noRecordings, SourceForm::kFolder), "File not found", ""},
        {PathChoice(dir.File("missing.avi"), SourceForm::kOneRecording), "File not found", ""},
    };
    MainWindow window;
    window.dialog.Initialise();
    // One window serves every case, so each failure must leave it idle and able to open again.
    // Each open adds exactly one box: the disk message names the image path, and only the empty
    // card's warning has a caption.
    for (const auto& c : cases) {
        const std::size_t before = window.services.MessageBoxes().size();
        window.sources.answers.push_back(c.choice);
        window.dialog.OnOpen();
        ASSERT_EQ(window.services.MessageBoxes().size(), before + 1) << c.text;
        EXPECT_EQ(window.services.MessageBoxes().back().text, c.text);
        EXPECT_EQ(window.services.MessageBoxes().back().caption, c.caption) << c.text;
        EXPECT_FALSE(window.dialog.State().sourceOpen) << c.text;
        EXPECT_EQ(window.dialog.State().controlState, ControlState::kIdle) << c.text;
        EXPECT_TRUE(window.views.groups.empty()) << c.text;
        EXPECT_TRUE(window.Enabled(kIdOpen)) << c.text;
    }
}

TEST(MainWindowOpen, ADropWhileACardIsOpenClosesTheCardAndOpensTheFiles) {
    TempDir dir;
    const std::string card = qrn::test::MakeCard(dir, "card.img", CardOf(3));
    recsim::RecordingSpec spec;
    spec.seconds = 1;
    const std::vector<std::string> files = qrn::test::WriteRecordings(dir, spec, 2);
    MainWindow window({card});
    window.dialog.Initialise();
    ASSERT_EQ(window.dialog.State().sourceKind, SourceKind::kCard);

    // Dropped files replace the open card: the source becomes a path list in kPlaybackReady rather
    // than kLoaded, and no message box appears.
    window.dialog.OnDropFiles(files);
    const MainWindowState& state = window.dialog.State();
    EXPECT_TRUE(state.sourceOpen);
    EXPECT_EQ(state.sourceKind, SourceKind::kPathList);
    EXPECT_EQ(state.droppedFiles, files);
    EXPECT_EQ(state.controlState, ControlState::kPlaybackReady);
    // Either the facade no longer uses a card, or the card's file system is closed.
    EXPECT_FALSE(window.facade.IsCardSource() && window.facade.CardFileSystem().IsOpen());
    EXPECT_EQ(window.views.grid.size(), 2u);
    EXPECT_TRUE(window.Enabled(kIdPlayPause));
    EXPECT_TRUE(window.services.MessageBoxes().empty());
}

TEST(MainWindowNotifications, ClosingTheSourceThrowsAwayPendingRecordingSwitches) {
    TempDir dir;
    const std::string card = qrn::test::MakeCard(dir, "card.img", CardOf(3));
    MainWindow window({card});
    window.dialog.Initialise();
    window.Pump();

    Notification next;
    next.number = UM_PLAY_NEXT;
    next.value = 2;
    // The play-next is only queued, while the close is handled at once; the pump that follows must
    // skip the queued switch.
    window.services.Notifications().Post(next);
    Notification closed;
    closed.number = UM_SOURCE_CLOSED;
    window.dialog.OnNotification(closed);
    window.Pump();
    const std::vector<uint32_t> handled = window.services.Sink().Handled();
    EXPECT_EQ(std::count(handled.begin(), handled.end(), UM_PLAY_NEXT), 0);
    EXPECT_TRUE(window.views.grid.empty());
    EXPECT_FALSE(window.dialog.State().sourceOpen);
    EXPECT_EQ(window.dialog.State().controlState, ControlState::kIdle);
    // -1 marks no current recording, and the position slider is disabled along with the source.
    EXPECT_EQ(window.dialog.State().currentRecording, -1);
    EXPECT_FALSE(window.Enabled(kIdPositionSlider));
}

TEST(MainWindowNotifications, JobErrorsAndMessagesReachTheUser) {
    MainWindow window;
    window.dialog.Initialise();
    Notification error;
    error.number = UM_JOB_ERROR;
    error.value = -5;
    // Error value -5 shows nothing while -9 shows a message. Each notification that does show one
    // adds one box, in order.
    window.dialog.OnNotification(error);
    EXPECT_TRUE(window.services.MessageBoxes().empty());
    error.value = -9;
    window.dialog.OnNotification(error);
    Notification repaired;
    repaired.number = UM_REPAIR_DONE;
    window.dialog.OnNotification(repaired);
    Notification snapshot;
    snapshot.number = UM_SNAPSHOT_FAILED;
    snapshot.value = kTextSnapshotNotSaved;
    snapshot.payload = std::string("/ro/shot.jpg");
    window.dialog.OnNotification(snapshot);
    const std::vector<std::string> expected = {"Please make sure your SD Card is UNLocked !!",
                                               "Repair complete!!",
                                               "The snapshot could not be saved: /ro/shot.jpg"};
    EXPECT_EQ(window.MessageTexts(), expected);
    // Although no source was opened, the control state afterwards reads kLoaded.
    EXPECT_EQ(window.dialog.State().controlState, ControlState::kLoaded);
}

TEST(MainWindowNotifications, PositionsMoveTheSliderWithinItsRange) {
    MainWindow window;
    window.dialog.Initialise();
    // A range of n positions ends at n - 1, e.g. 900 gives 899; a count of 0 is held at 0 rather
    // than going to -1.
    for (const auto& [count, maximum] : {std::pair{900, 899}, {1, 0}, {0, 0}}) {
        Notification range;
        range.number = UM_POSITION_RANGE;
        range.value = count;
        window.dialog.OnNotification(range);
        EXPECT_EQ(window.services.Control(kIdPositionSlider).range, std::make_pair(0, maximum)) << count;
    }
    Notification position;
    position.number = UM_POSITION;
    position.value = 450;
    window.dialog.OnNotification(position);
    EXPECT_EQ(window.services.Control(kIdPositionSlider).value, 450);
}

TEST(MainWindowJobs, AfterADeleteTheListIsReloadedAndThePositionClamped) {
    TempDir dir;
    const std::string card = qrn::test::MakeCard(dir, "card.img", CardOf(3));
    MainWindow window({card});
    window.dialog.Initialise();
    window.Pump();
    ASSERT_EQ(window.views.groups.size(), 3u);
    // The last recording plays when the delete of its group starts.
    Notification next;
    next.number = UM_PLAY_NEXT;
    next.value = 2;
    // Value 2 is the 0-based index of the card's third and last recording.
    window.dialog.OnNotification(next);
    const std::vector<JobGroup> records =
        RecordsFromGroupRows(window.facade.GetTimeline(), {2}, std::string());
    ASSERT_TRUE(window.dialog.StartGroupJob(JobEvent::kDeleteByGroup, records, SplitMode::kFromDialog, 1.0));
    // While the job runs, Open and the grid are disabled and the progress bar is shown. PumpUntil
    // then hands queued notifications to the dialog until UM_JOB_DONE is handled.
    EXPECT_FALSE(window.Enabled(kIdOpen));
    EXPECT_FALSE(window.Enabled(kIdGrid));
    EXPECT_TRUE(window.Shown(kIdProgressBar));
    ASSERT_TRUE(window.PumpUntil(UM_JOB_DONE));

    const MainWindowState& state = window.dialog.State();
    EXPECT_FALSE(state.jobRunning);
    EXPECT_FALSE(state.deleteMode);
    EXPECT_TRUE(state.sourceOpen);
    EXPECT_EQ(window.views.groups.size(), 2u);
    // The deleted recording was current, so current is clamped to the new last one: 0-based 1,
    // shown as grid row 2.
    EXPECT_EQ(state.currentRecording, 1);
    EXPECT_EQ(window.views.selectedRow, 2);  // the grid's row of recording 2 (1-based)
    EXPECT_EQ(state.controlState, ControlState::kLoaded);
    EXPECT_TRUE(window.Enabled(kIdGrid));
    EXPECT_FALSE(window.Shown(kIdProgressBar));
}

TEST(MainWindowJobs, DeletingEveryRecordingClosesTheSource) {
    TempDir dir;
    const std::string card = qrn::test::MakeCard(dir, "card.img", CardOf(1));
    MainWindow window({card});
    window.dialog.Initialise();
    const std::vector<JobGroup> records =
        RecordsFromGroupRows(window.facade.GetTimeline(), {0}, std::string());
    // Deleting the only group leaves no recording, so the source closes instead of reloading.
    ASSERT_TRUE(window.dialog.StartGroupJob(JobEvent::kDeleteByGroup, records, SplitMode::kFromDialog, 1.0));
    ASSERT_TRUE(window.PumpUntil(UM_JOB_DONE));
    EXPECT_FALSE(window.dialog.State().sourceOpen);
    EXPECT_EQ(window.dialog.State().controlState, ControlState::kIdle);
}

TEST(MainWindowShutdown, EveryFailedPreferenceWriteIsReported) {
    MainWindow window;
    // The stored language is applied to the window services at Initialise.
    window.preferences.values[{"System", "LanguageID"}] = "1031";
    window.dialog.Initialise();
    EXPECT_EQ(window.services.Language(), 1031);
    const std::size_t boxesBefore = window.services.MessageBoxes().size();
    // Two failing keys give two boxes, and the GSensor value is still written, so one failed write
    // does not stop the others.
    window.preferences.failingKeys = {{"GoogleMap", "Enable"}, {"System", "LanguageID"}};
    window.dialog.Shutdown();
    EXPECT_EQ(window.preferences.values[std::make_pair(std::string("GSensor"), std::string("Enable"))], "0");
    ASSERT_EQ(window.services.MessageBoxes().size(), boxesBefore + 2);
    EXPECT_EQ(window.services.MessageBoxes().back().caption, window.services.Text(147));
    EXPECT_EQ(window.services.MessageBoxes().back().text, window.services.Text(310));
    // Clears the failures so that the destructor's second Shutdown writes normally.
    window.preferences.failingKeys.clear();
}

}  // namespace
}  // namespace qrn::window::test
