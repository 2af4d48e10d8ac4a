/*
 * Checks ApplyControlState against a table of states. For each ControlState a fresh fake window
 * services object receives the state. The test then splits every control the fake recorded into an
 * enabled set and a disabled set, and both must equal the row's sets exactly. A control that
 * appears in Controls() with no enabled value fails the test, so any touch other than an enable or
 * a disable is caught.
 */
#include <gtest/gtest.h>

#include <set>

#include "FakeWindowServices.h"
#include "window/main/ControlState.h"
#include "window/services/ControlIds.h"

namespace qrn::window {
namespace {

// One table row of control ids; a control in neither set must not appear in the fake at all.
struct StateCase {
    const char* name;
    ControlState state;
    std::set<int32_t> enabled;
    std::set<int32_t> disabled;
};

// The twelve controls that Initial and Idle disable and Loaded enables; kIdOpen, kIdToolbox,
// kIdGroupList and kIdGrid are outside this set.
const std::set<int32_t> kPlaybackAndGroupJobs = {kIdPlayPause, kIdStop, kIdSnapshot, kIdSave,
                                                 kIdSlow,      kIdFast, kIdDelete,   kIdRepair,
                                                 kIdUnlock,    kIdKml,  kIdRotation, kIdRepeat};

// Each state enables and disables exactly the controls its row names; every other control keeps
// what it had, so the fake must not have heard of it.
TEST(ControlStateTest, EachStateSetsExactlyTheControlsOfItsRow) {
    // JobRunning enables only kIdStop and disables fifteen ids: the twelve above without stop,
    // plus open, toolbox, group list and grid. PlaybackReady only enables, and names nine ids, so
    // save, delete, repair and unlock stay untouched.
    const std::vector<StateCase> cases = {
        {"Initial", ControlState::kInitial, {kIdOpen}, kPlaybackAndGroupJobs},
        {"Idle", ControlState::kIdle, {}, kPlaybackAndGroupJobs},
        {"Loaded", ControlState::kLoaded, kPlaybackAndGroupJobs, {}},
        {"JobRunning",
         ControlState::kJobRunning,
         {kIdStop},
         {kIdOpen, kIdPlayPause, kIdSnapshot, kIdSave, kIdSlow, kIdFast, kIdDelete, kIdRepair, kIdUnlock,
          kIdKml, kIdRotation, kIdRepeat, kIdToolbox, kIdGroupList, kIdGrid}},
        {"PlaybackReady",
         ControlState::kPlaybackReady,
         {kIdOpen, kIdPlayPause, kIdStop, kIdSnapshot, kIdFast, kIdSlow, kIdKml, kIdRotation, kIdRepeat},
         {}},
    };
    for (const StateCase& row : cases) {
        SCOPED_TRACE(row.name);
        // A new fake per row, so the recorded controls come from this row's state alone.
        test::FakeWindowServices services;
        ApplyControlState(services, row.state);

        std::set<int32_t> enabled;
        std::set<int32_t> disabled;
        for (const auto& [id, control] : services.Controls()) {
            // ASSERT returns from the whole test body, not just from this row.
            ASSERT_TRUE(control.enabled.has_value())
                << "control " << id << " touched but not enabled or disabled";
            (*control.enabled ? enabled : disabled).insert(id);
        }
        // Comparing whole sets catches a control that is missing as well as one that is extra.
        EXPECT_EQ(enabled, row.enabled);
        EXPECT_EQ(disabled, row.disabled);
    }
}

}  // namespace
}  // namespace qrn::window
