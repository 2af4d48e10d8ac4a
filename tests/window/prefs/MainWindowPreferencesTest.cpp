// The main window's preferences at start and at exit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "MemoryPreferenceStore.h"
#include "PrefsFakeWindowServices.h"
#include "TempDir.h"
#include "window/prefs/IniPreferenceStore.h"
#include "window/prefs/MainWindowPreferences.h"

namespace qrn::window::prefs {
namespace {

using test::MemoryPreferenceStore;
using test::PrefsFakeWindowServices;
using Write = MemoryPreferenceStore::Write;

// The Enable key of both sections follows the same rules. "1" enables and writes nothing. A
// missing or empty key takes the skin's default and writes it back as "1" or "0". Any other text,
// even "yes" or "2", turns the window off and is rewritten as "0".
TEST(MainWindowPreferencesTest, WindowSwitchesAtStart) {
    const struct {
        const char* name;
        const char* value;  // null: no key
        bool skinDefault;
        bool enabled;
        const char* writtenBack;  // null: nothing written
    } cases[] = {
        {"missing, skin on", nullptr, true, true, "1"},
        {"missing, skin off", nullptr, false, false, "0"},
        {"empty, skin on", "", true, true, "1"},
        {"on", "1", false, true, nullptr},
        {"off", "0", true, false, "0"},
        {"yes", "yes", true, false, "0"},
        {"2", "2", true, false, "0"},
    };
    for (const auto& c : cases) {
        // Each case runs once per section with its own store and services, so the two sections are
        // checked apart.
        for (const char* section : {"GoogleMap", "GSensor"}) {
            MemoryPreferenceStore store;
            if (c.value != nullptr) store.values[{section, "Enable"}] = c.value;
            PrefsFakeWindowServices services;
            MainWindowPreferences::SkinDefaults skin;
            (std::string(section) == "GoogleMap" ? skin.mapVisible : skin.gsensorVisible) = c.skinDefault;
            const MainWindowPreferences::AtStart start =
                MainWindowPreferences::ReadAtStart(store, services, skin);
            const bool enabled =
                std::string(section) == "GoogleMap" ? start.mapEnabled : start.gsensorEnabled;
            EXPECT_EQ(enabled, c.enabled) << c.name << " " << section;
            std::vector<Write> expected;
            if (c.writtenBack != nullptr) expected.push_back({section, "Enable", c.writtenBack});
            std::vector<Write> written;
            // The other section's write-back also lands in `store.writes`, so only this section's
            // writes are compared.
            for (const Write& write : store.writes) {
                if (write.section == section) written.push_back(write);
            }
            EXPECT_EQ(written, expected) << c.name << " " << section;
            // Every write succeeds here, so no warning box may appear.
            EXPECT_TRUE(services.boxes.empty());
        }
    }
}

// Select gives 1 only for exactly "1"; "2", " 1", garbage or a missing key give 0. ShowInfo keeps
// any non-negative integer as is, so "5" stays 5, while garbage, a negative number or a missing
// key give 0.
TEST(MainWindowPreferencesTest, MapChoiceAndGpsPanelAtStart) {
    const struct {
        const char* select;
        const char* showInfo;
        int mapChoice;
        int shown;
    } cases[] = {{nullptr, nullptr, 0, 0}, {"0", "0", 0, 0}, {"1", "1", 1, 1},
                 {"2", "5", 0, 5},         {"x", "x", 0, 0}, {" 1", "-1", 0, 0}};
    for (const auto& c : cases) {
        MemoryPreferenceStore store;
        if (c.select != nullptr) store.values[{"GoogleMap", "Select"}] = c.select;
        if (c.showInfo != nullptr) store.values[{"GoogleMap", "ShowInfo"}] = c.showInfo;
        PrefsFakeWindowServices services;
        // `{}` leaves both skin defaults at SkinDefaults' own values.
        const auto start = MainWindowPreferences::ReadAtStart(store, services, {});
        EXPECT_EQ(start.mapChoice, c.mapChoice) << (c.select ? c.select : "missing");
        EXPECT_EQ(start.showInfo, c.shown) << (c.showInfo ? c.showInfo : "missing");
    }
}

// An existing folder is returned ending in a slash, with one appended when it is missing, and "/"
// stays "/". A missing key gives an empty folder. A stored folder that no longer exists gives an
// empty folder and is cleared by writing an empty Path.
TEST(MainWindowPreferencesTest, BackupFolderAtStart) {
    qrn::test::TempDir dir;
    const struct {
        const char* name;
        std::string stored;
        std::string folder;
        bool cleared;
    } cases[] = {
        {"missing", "", "", false},
        {"existing", dir.Path() + "/", dir.Path() + "/", false},
        {"existing without the slash", dir.Path(), dir.Path() + "/", false},
        {"root", "/", "/", false},
        {"gone", dir.File("gone/"), "", true},
    };
    for (const auto& c : cases) {
        MemoryPreferenceStore store;
        // Both Enable keys are "1", so ReadAtStart writes nothing back for them and `store.writes`
        // holds only what it does to FolderPath.
        store.values[{"GoogleMap", "Enable"}] = "1";
        store.values[{"GSensor", "Enable"}] = "1";
        if (!c.stored.empty()) store.values[{"FolderPath", "Path"}] = c.stored;
        PrefsFakeWindowServices services;
        const auto start = MainWindowPreferences::ReadAtStart(store, services, {});
        EXPECT_EQ(start.backupFolder, c.folder) << c.name;
        const std::vector<Write> cleared = {{"FolderPath", "Path", ""}};
        // A folder that still exists or a missing key must leave the store untouched.
        EXPECT_EQ(store.writes, c.cleared ? cleared : std::vector<Write>{}) << c.name;
    }
}

// The fields of the exit state are, in order: the map's switch, the map choice, the G-sensor's
// switch and the language. They are written as four keys in this exact order, with booleans as "1"
// or "0" and the language in decimal.
TEST(MainWindowPreferencesTest, ExitWritesEveryKey) {
    MemoryPreferenceStore store;
    PrefsFakeWindowServices services;
    MainWindowPreferences::WriteAtExit(store, services, {true, 1, false, 2052});
    const std::vector<Write> expected = {{"GoogleMap", "Enable", "1"},
                                         {"GoogleMap", "Select", "1"},
                                         {"GSensor", "Enable", "0"},
                                         {"System", "LanguageID", "2052"}};
    EXPECT_EQ(store.writes, expected);
    EXPECT_TRUE(services.boxes.empty());

    // A map choice that is neither page is not written.
    MemoryPreferenceStore other;
    // Map choice 2 is neither 0 nor 1, so Select is skipped and only three keys are written.
    MainWindowPreferences::WriteAtExit(other, services, {false, 2, true, 1033});
    const std::vector<Write> withoutSelect = {
        {"GoogleMap", "Enable", "0"}, {"GSensor", "Enable", "1"}, {"System", "LanguageID", "1033"}};
    EXPECT_EQ(other.writes, withoutSelect);
}

// Both Enable writes fail. Each failure still shows its own warning box with an OK button, and the
// two writes after them still happen.
TEST(MainWindowPreferencesTest, EachFailedWriteAtExitIsShownOnceAndTheOthersStillRun) {
    MemoryPreferenceStore store;
    store.failingKeys = {{"GoogleMap", "Enable"}, {"GSensor", "Enable"}};
    PrefsFakeWindowServices services;
    MainWindowPreferences::WriteAtExit(store, services, {true, 0, true, 1041});
    // The store records failed attempts too, so four writes means all four keys were tried.
    EXPECT_EQ(store.writes.size(), 4u);
    EXPECT_EQ(store.values.at({"GoogleMap", "Select"}), "0");
    EXPECT_EQ(store.values.at({"System", "LanguageID"}), "1041");
    ASSERT_EQ(services.boxes.size(), 2u);
    for (const MessageBoxRequest& box : services.boxes) {
        EXPECT_EQ(box.text, "Setting failed. Please make sure your SD Card is UNLocked !!");
        EXPECT_EQ(box.caption, "Warning");
        EXPECT_EQ(box.icon, MessageIcon::kWarning);
        EXPECT_EQ(box.buttons, MessageButtons::kOk);
    }
}

// Here the write-back of a missing G-sensor key fails. One box is shown, but the skin default
// still decides the value in force.
TEST(MainWindowPreferencesTest, AFailedWriteBackAtStartIsShown) {
    MemoryPreferenceStore store;
    store.failingKeys = {{"GSensor", "Enable"}};
    PrefsFakeWindowServices services;
    const auto start = MainWindowPreferences::ReadAtStart(store, services, {true, true});
    EXPECT_TRUE(start.mapEnabled);
    EXPECT_TRUE(start.gsensorEnabled);  // the value in force stays as it was set
    EXPECT_EQ(services.BoxTexts(),
              std::vector<std::string>{"Setting failed. Please make sure your SD Card is UNLocked !!"});
}

// A round trip through a real INI file. The skin defaults are false at start, so the true results
// can come only from what WriteAtExit stored.
TEST(MainWindowPreferencesTest, WhatExitWritesTheNextStartReads) {
    qrn::test::TempDir dir;
    IniPreferenceStore store(dir.File("Default_Folder.ini"));
    PrefsFakeWindowServices services;
    ASSERT_TRUE(store.WriteString("FolderPath", "Path", dir.Path() + "/"));
    MainWindowPreferences::WriteAtExit(store, services, {true, 1, true, 1049});
    const auto start = MainWindowPreferences::ReadAtStart(store, services, {false, false});
    EXPECT_TRUE(start.mapEnabled);
    EXPECT_EQ(start.mapChoice, 1);
    EXPECT_TRUE(start.gsensorEnabled);
    EXPECT_EQ(start.backupFolder, dir.Path() + "/");
    // The language is not part of AtStart, so it is read back from the file directly.
    EXPECT_EQ(store.ReadString("System", "LanguageID", ""), "1049");
    EXPECT_TRUE(services.boxes.empty());
}

// A folder in the file's place makes every write fail. With map choice 0, Select is written too,
// so four keys give four boxes.
TEST(MainWindowPreferencesTest, AnUnwritableFileAtExitShowsOneBoxPerKey) {
    qrn::test::TempDir dir;
    const std::string path = dir.File("Default_Folder.ini");
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    IniPreferenceStore store(path);
    PrefsFakeWindowServices services;
    MainWindowPreferences::WriteAtExit(store, services, {false, 0, false, 1033});
    EXPECT_EQ(services.boxes.size(), 4u);
}

}  // namespace
}  // namespace qrn::window::prefs
