#pragma once
// What the main window remembers between events: its source, playback, view and job state.
// Touched only on the window's thread.
#include <cstdint>
#include <string>
#include <vector>

#include "container/sidedata/GSensorSample.h"
#include "window/layout/ViewSize.h"
#include "window/main/ControlState.h"

namespace qrn::window {

enum class SourceKind : char {
    kCard = 'C',      // a recorder card
    kPathList = 'L',  // dropped files, one chosen recording, or one chosen folder
};

// The normal speed among the nine.
constexpr int32_t kNormalSpeedIndex = 4;

struct MainWindowState {
    SourceKind sourceKind = SourceKind::kCard;
    // Whether a source is open (its recordings listed).
    bool sourceOpen = false;
    bool paused = true;  // also while stopped
    int32_t speedIndex = kNormalSpeedIndex;
    ControlState controlState = ControlState::kInitial;
    ViewSize viewSize = ViewSize::kSmall;
    ViewSize previousViewSize = ViewSize::kSmall;
    bool repeatOn = false;
    bool rotationOn = false;
    bool keepAspect = true;
    bool jobRunning = false;
    // Set when a group job is chosen or started; read and cleared when a job finishes.
    bool deleteMode = false;
    bool unlockMode = false;
    bool repairStarted = false;
    bool kmlExportMode = false;
    // The recording that plays (0-based), -1 when none.
    int32_t currentRecording = -1;
    int32_t groupFocus = 0;
    int32_t recordingCount = 0;
    // The job progress shown by the progress bar, in percent, and the step one notification adds.
    double jobProgress = 0;
    double jobProgressStep = 0;
    // The window's own copy of the G-sensor samples the engine announced last, for the graph.
    std::vector<GSensorSample> gsensorCopy;
    std::string backupFolder;
    // The chosen card: its drive text (device node or image path) and the facade's source address.
    std::string cardPath;
    std::string cardSourceAddress;
    std::string cardPassword;
    std::vector<std::string> droppedFiles;
    uint16_t language = 1033;
};

}  // namespace qrn::window
