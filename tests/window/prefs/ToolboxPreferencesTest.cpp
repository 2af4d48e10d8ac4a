// The toolbox's two check boxes read and written.
#include <gtest/gtest.h>

#include "MemoryPreferenceStore.h"
#include "PrefsFakeWindowServices.h"
#include "window/prefs/MainWindowPreferences.h"
#include "window/prefs/ToolboxPreferences.h"

namespace qrn::window::prefs {
namespace {

using test::MemoryPreferenceStore;
using test::PrefsFakeWindowServices;

// With an empty store, both toolbox readers report the boxes as ticked. ReadAtStart with the skin
// defaults off still turns the map off and shows no GPS information. The two readings of a missing
// key differ on purpose here.
TEST(ToolboxPreferencesTest, MissingKeysAreTickedThoughTheMainWindowTakesThemAsOff) {
    MemoryPreferenceStore store;
    EXPECT_TRUE(ToolboxPreferences::ReadMapDefaultVisible(store));
    EXPECT_TRUE(ToolboxPreferences::ReadShowGpsInfo(store));
    PrefsFakeWindowServices services;
    const auto start = MainWindowPreferences::ReadAtStart(store, services, {false, false});
    EXPECT_FALSE(start.mapEnabled);
    EXPECT_EQ(start.showInfo, 0);
}

TEST(ToolboxPreferencesTest, CheckBoxStatesRoundTrip) {
    for (const bool on : {false, true}) {
        MemoryPreferenceStore store;
        PrefsFakeWindowServices services;
        // Each Write returns true when the store accepts the value.
        EXPECT_TRUE(ToolboxPreferences::WriteMapDefaultVisible(store, services, on));
        EXPECT_TRUE(ToolboxPreferences::WriteShowGpsInfo(store, services, on));
        EXPECT_EQ(ToolboxPreferences::ReadMapDefaultVisible(store), on);
        EXPECT_EQ(ToolboxPreferences::ReadShowGpsInfo(store), on);
        // The map check box is stored under the same GoogleMap Enable key that the main window
        // reads at start, as "1" or "0".
        EXPECT_EQ(store.values.at({"GoogleMap", "Enable"}), on ? "1" : "0");
    }
}

// A refused write returns false and shows exactly one box. Unlike the exit warnings, this box has
// an empty caption.
TEST(ToolboxPreferencesTest, AFailedWriteIsShownWithTheApplicationTitle) {
    MemoryPreferenceStore store;
    store.failingKeys = {{"GoogleMap", "ShowInfo"}};
    PrefsFakeWindowServices services;
    EXPECT_FALSE(ToolboxPreferences::WriteShowGpsInfo(store, services, true));
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "Setting failed. Please make sure your SD Card is UNLocked !!");
    EXPECT_EQ(services.boxes[0].caption, "");
}

}  // namespace
}  // namespace qrn::window::prefs
