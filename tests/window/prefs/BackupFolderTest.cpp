// Choosing the backup folder and the check before a backup.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "MemoryPreferenceStore.h"
#include "PrefsFakeWindowServices.h"
#include "TempDir.h"
#include "base/Trace.h"
#include "window/prefs/BackupFolder.h"

namespace qrn::window::prefs {
namespace {

using test::MemoryPreferenceStore;
using test::PrefsFakeWindowServices;
using Caller = BackupFolder::Caller;

// Box texts are compared exactly, so the wording and spelling here must match what BackupFolder
// shows.
const std::string kSelectFolder =
    "Please select the default directory for backing up photos or video clips !!";
const std::string kNoFolder =
    "You haven't selected the default directory.\nThe backup task cannot be performed.";
const std::string kFolderMissing = "Please make sure your SD Card is UNLocked !!";
const std::string kSettingFailed = "Setting failed. Please make sure your SD Card is UNLocked !!";
// Expected in exactly the rows that end with the kFolderMissing box; Contains tolerates other
// traces around it.
const std::string kMissingTrace = "Get_FolderPath() failure GetFileAttributes(APPath) == -1\n";

// Uses a real temporary folder, an in-memory store and a fake that scripts the folder picker and
// records message boxes.
class BackupFolderTest : public ::testing::Test {
protected:
    std::string Stored() const { return m_store.ReadString("FolderPath", "Path", "<none>"); }

    qrn::test::TempDir m_dir;
    MemoryPreferenceStore m_store;
    PrefsFakeWindowServices m_services;
};

TEST_F(BackupFolderTest, BrowseStoresTheChosenFolderEndingInASlash) {
    // A missing trailing slash is added and an existing one is not doubled, so "/" stays "/".
    const struct {
        std::string chosen;
        std::string stored;
    } cases[] = {{"/media/videos", "/media/videos/"}, {"/media/videos/", "/media/videos/"}, {"/", "/"}};
    // The three rows share one store and one fake, so each Browse starts from the folder that the
    // row before stored.
    for (const auto& c : cases) {
        m_services.folderAnswers = {c.chosen};
        EXPECT_EQ(BackupFolder::Browse(m_store, m_services, Caller::kDialog), c.stored) << c.chosen;
        EXPECT_EQ(Stored(), c.stored);
    }
    // The picker has the title text and opens at the folder stored before.
    ASSERT_EQ(m_services.folderPicks.size(), 3u);
    EXPECT_EQ(m_services.folderPicks[0].title, "Select the backup folder");
    EXPECT_EQ(m_services.folderPicks[0].startFolder, "");
    // The third pick opens at "/media/videos/", the value the second row stored; the first pick
    // opens at an empty folder because nothing was stored yet.
    EXPECT_EQ(m_services.folderPicks[2].startFolder, "/media/videos/");
    EXPECT_TRUE(m_services.boxes.empty());
}

TEST_F(BackupFolderTest, BrowseCancelledChangesNothing) {
    m_store.values[{"FolderPath", "Path"}] = "/old/";
    // With no answer queued the picker yields nothing, and Browse then writes nothing.
    EXPECT_EQ(BackupFolder::Browse(m_store, m_services, Caller::kDialog), std::nullopt);
    EXPECT_TRUE(m_store.writes.empty());
    EXPECT_EQ(Stored(), "/old/");
}

TEST_F(BackupFolderTest, BrowseThatCannotStoreShowsTheFailure) {
    // Every write to this key fails, so the chosen folder cannot be kept.
    m_store.failingKeys = {{"FolderPath", "Path"}};
    m_services.folderAnswers = {"/media/videos"};
    EXPECT_EQ(BackupFolder::Browse(m_store, m_services, Caller::kDialog), std::nullopt);
    ASSERT_EQ(m_services.boxes.size(), 1u);
    EXPECT_EQ(m_services.boxes[0].text, kSettingFailed);
    EXPECT_EQ(m_services.boxes[0].caption, "");  // a dialog's box has the application title
}

TEST_F(BackupFolderTest, CheckPassesForAWritableFolderAndStoresIt) {
    m_store.values[{"FolderPath", "Path"}] = m_dir.Path();
    // The stored path has no trailing slash. Check accepts the existing folder, returns it with
    // the slash and writes that form back, all without a box or a picker.
    EXPECT_EQ(BackupFolder::Check(m_store, m_services, Caller::kMainWindow), m_dir.Path() + "/");
    EXPECT_EQ(Stored(), m_dir.Path() + "/");
    EXPECT_TRUE(m_services.boxes.empty());
    EXPECT_TRUE(m_services.folderPicks.empty());
}

TEST_F(BackupFolderTest, CheckAsksForAFolderWhenNoneIsUsable) {
    // A regular file, so a stored path naming it is not a usable folder.
    std::ofstream(m_dir.File("a file")) << "x";
    const std::string chosen = m_dir.File("chosen");
    ASSERT_EQ(::mkdir(chosen.c_str(), 0755), 0);
    // Every row shows kSelectFolder and then opens the picker once. Cancelling after no stored
    // path or an empty one adds kNoFolder. Cancelling after a stored file or a missing folder adds
    // kFolderMissing and the trace. A picked folder that does not exist counts as a cancel.
    const struct {
        const char* name;
        std::optional<std::string> stored;  // nothing: no key
        std::optional<std::string> picked;  // nothing: cancelled
        std::optional<std::string> result;
        std::vector<std::string> boxes;
        bool traced;
    } cases[] = {
        {"none, one picked", std::nullopt, chosen, chosen + "/", {kSelectFolder}, false},
        {"none, cancelled", std::nullopt, std::nullopt, std::nullopt, {kSelectFolder, kNoFolder}, false},
        {"empty, cancelled", "", std::nullopt, std::nullopt, {kSelectFolder, kNoFolder}, false},
        {"a file, one picked", m_dir.File("a file"), chosen, chosen + "/", {kSelectFolder}, false},
        {"a file, cancelled",
         m_dir.File("a file"),
         std::nullopt,
         std::nullopt,
         {kSelectFolder, kFolderMissing},
         true},
        {"gone, cancelled",
         m_dir.File("gone/"),
         std::nullopt,
         std::nullopt,
         {kSelectFolder, kFolderMissing},
         true},
        {"gone, a gone one picked",
         m_dir.File("gone/"),
         m_dir.File("also gone"),
         std::nullopt,
         {kSelectFolder, kFolderMissing},
         true},
    };
    for (const auto& c : cases) {
        // A fresh store, fake and capture for each row, unlike the fixture members.
        MemoryPreferenceStore store;
        if (c.stored) store.values[{"FolderPath", "Path"}] = *c.stored;
        PrefsFakeWindowServices services;
        services.folderAnswers = {c.picked};
        TraceCapture traces;
        EXPECT_EQ(BackupFolder::Check(store, services, Caller::kMainWindow), c.result) << c.name;
        EXPECT_EQ(services.BoxTexts(), c.boxes) << c.name;
        EXPECT_EQ(services.folderPicks.size(), 1u) << c.name;
        EXPECT_EQ(traces.Contains(kMissingTrace), c.traced) << c.name;
        // Only a successful row must have stored the picked path, with its added slash.
        if (c.result) {
            EXPECT_EQ(store.ReadString("FolderPath", "Path", ""), *c.result) << c.name;
        }
    }
}

TEST_F(BackupFolderTest, CheckBoxesHaveTheirIconsAndCaptions) {
    // Nothing is stored and the picker cancels, so the rows above give two boxes: kSelectFolder as
    // information, then kNoFolder as a warning.
    m_services.folderAnswers = {std::nullopt};
    BackupFolder::Check(m_store, m_services, Caller::kMainWindow);
    ASSERT_EQ(m_services.boxes.size(), 2u);
    EXPECT_EQ(m_services.boxes[0].icon, MessageIcon::kInformation);
    EXPECT_EQ(m_services.boxes[1].icon, MessageIcon::kWarning);

    // The failure to store is the only box with the main window's caption.
    for (const auto& [caller, caption] :
         {std::pair{Caller::kMainWindow, "Warning"}, std::pair{Caller::kDialog, ""}}) {
        MemoryPreferenceStore store;
        store.values[{"FolderPath", "Path"}] = m_dir.Path() + "/";
        store.failingKeys = {{"FolderPath", "Path"}};
        PrefsFakeWindowServices services;
        EXPECT_EQ(BackupFolder::Check(store, services, caller), std::nullopt);
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0].text, kSettingFailed);
        EXPECT_EQ(services.boxes[0].caption, caption);
    }
}

}  // namespace
}  // namespace qrn::window::prefs
