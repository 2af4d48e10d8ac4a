/*
 * Turns a control enable state into EnableControl calls on WindowServices, using fixed lists of
 * control ids. A state touches only the controls it names, so the outcome depends on what earlier
 * states left behind. For example, kIdle only disables the source controls and kLoaded only
 * enables them, while kPlaybackReady enables its own list and leaves every other control as it
 * was.
 */
#include "window/main/ControlState.h"

#include <array>

#include "window/services/ControlIds.h"
#include "window/services/WindowServices.h"

namespace qrn::window {

namespace {

// The playback and group-job controls that Idle disables and Loaded enables.
constexpr std::array kSourceControls = {kIdPlayPause, kIdStop, kIdSnapshot, kIdSave,
                                        kIdSlow,      kIdFast, kIdDelete,   kIdRepair,
                                        kIdUnlock,    kIdKml,  kIdRotation, kIdRepeat};

// Stop is not in this list, so kJobRunning enables it first and it stays enabled; Open, Toolbox,
// the group list and the grid are disabled as well.
constexpr std::array kDisabledWhileJobRuns = {kIdOpen,     kIdPlayPause, kIdSnapshot, kIdSave,      kIdSlow,
                                              kIdFast,     kIdDelete,    kIdRepair,   kIdUnlock,    kIdKml,
                                              kIdRotation, kIdRepeat,    kIdToolbox,  kIdGroupList, kIdGrid};

// Save, Delete, Repair and Unlock are not in this list, so kPlaybackReady leaves them in whatever
// state they already had.
constexpr std::array kEnabledForFiles = {kIdOpen, kIdPlayPause, kIdStop,     kIdSnapshot, kIdFast,
                                         kIdSlow, kIdKml,       kIdRotation, kIdRepeat};

// N is deduced from each array, so the lists can have different lengths.
template <std::size_t N>
void EnableAll(WindowServices& services, const std::array<ControlId, N>& ids, bool enabled) {
    for (const ControlId id : ids) services.EnableControl(id, enabled);
}

}  // namespace

void ApplyControlState(WindowServices& services, ControlState state) {
    switch (state) {
        case ControlState::kInitial:
            services.EnableControl(kIdOpen, true);
            EnableAll(services, kSourceControls, false);
            break;
        case ControlState::kIdle:
            EnableAll(services, kSourceControls, false);
            break;
        case ControlState::kLoaded:
            EnableAll(services, kSourceControls, true);
            break;
        // Stop is enabled before the list is applied, and the list never turns it off again.
        case ControlState::kJobRunning:
            services.EnableControl(kIdStop, true);
            EnableAll(services, kDisabledWhileJobRuns, false);
            break;
        case ControlState::kPlaybackReady:
            EnableAll(services, kEnabledForFiles, true);
            break;
    }
}

}  // namespace qrn::window
