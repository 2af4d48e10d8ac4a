#pragma once
// What the recording grid and the group list need of the main window: its current recording and
// the playback, repeat, speed and map operations a click or an engine notification sets off.
// The main window logic implements it; every call comes on the window's thread.
#include <cstdint>
#include <string>

namespace qrn::window {

class TimelineViewsHost {
public:
    virtual ~TimelineViewsHost() = default;

    // The recording that plays, 1-based; 0 (or less) when there is none.
    virtual int32_t CurrentRecording() const = 0;
    virtual void SetCurrentRecording(int32_t recording) = 0;

    // Repeat is switched off (its button and tooltip follow).
    virtual void SwitchRepeatOff() = 0;
    // Speed index := 4 (normal, the facade told so) and the snapshot button enabled.
    virtual void ResetSpeed() = 0;
    // Playback is stopped, positioned at recording `index` (0-based) and left paused: paused := 1
    // and the play/pause button shows "Play".
    virtual void PositionPausedAt(int32_t index) = 0;
    // paused := 1, without running any command (the play/pause command that follows then plays).
    virtual void MarkPaused() = 0;
    // The play/pause command (the toggle of the playback controls).
    virtual void RunPlayPause() = 0;
    // Handles what is queued for the window, throwing away every pending recording switch (8027)
    // so that an old switch never overrides a click.
    virtual void DrainPendingPlayNext() = 0;
    // Both sliders enabled, after the views were built.
    virtual void EnableSliders() = 0;

    // The map page: its status ("setmark", "ready"), its route redrawn ("Createline"), and the
    // map window hidden and shown again. Nothing happens while no map is open.
    virtual void SetMapStatus(const std::string& status) = 0;
    virtual void CallMapFunction(const std::string& function) = 0;
    virtual void ReshowMapWindow() = 0;
};

}  // namespace qrn::window
