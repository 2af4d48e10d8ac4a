#pragma once
// What the windows' logic needs of the window system, and nothing more: notifications to the
// main window, message boxes, texts, controls addressed by id, pickers and timers. The Qt layer
// implements it; the logic's tests use a recording fake.
//
// Threads: Notifications() may be used from any thread (posting, sending and draining are the
// only services that cross threads); every other operation is called on the window's thread.
#include <cstdint>
#include <optional>
#include <string>

#include "base/NotifySink.h"

namespace qrn::window {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

enum class MessageIcon { kInformation, kWarning, kError };
enum class MessageButtons { kOk, kYesNo };
enum class MessageAnswer { kOk, kYes, kNo };

struct MessageBoxRequest {
    std::string text;
    // Shown as the box's title; empty: the application title.
    std::string caption;
    MessageIcon icon = MessageIcon::kInformation;
    MessageButtons buttons = MessageButtons::kOk;
    // The answer Enter gives (for Yes / No).
    MessageAnswer defaultAnswer = MessageAnswer::kOk;
};

struct FilePickerRequest {
    enum class Kind { kOpen, kSave };
    Kind kind = Kind::kOpen;
    // The filter in the form "Files(*.avi)|*.avi||": pairs of a caption and its patterns
    // (';'-separated), each followed by '|'; the toolkit translates it.
    std::string filter;
    std::string startFolder;
    std::string suggestedName;
};

class WindowServices {
public:
    virtual ~WindowServices() = default;

    // Post / send / drain notifications to the main window (any thread).
    virtual NotifySink& Notifications() = 0;

    // A modal message box; returns the button pressed.
    virtual MessageAnswer ShowMessageBox(const MessageBoxRequest& request) = 0;

    // The current language and a text of the string table in it (with the table's fallbacks).
    // Changing the language re-texts nothing by itself: the logic re-texts what it shows.
    virtual void SetLanguage(uint16_t language) = 0;
    virtual uint16_t Language() const = 0;
    virtual std::string Text(int32_t id) const = 0;

    // Controls by id.
    virtual void EnableControl(int32_t id, bool enabled) = 0;
    virtual void ShowControl(int32_t id, bool shown) = 0;
    virtual void MoveControl(int32_t id, const Rect& rect) = 0;
    virtual void SetControlText(int32_t id, const std::string& text) = 0;
    virtual void SetToolTip(int32_t id, const std::string& text) = 0;
    virtual void CheckControl(int32_t id, bool checked) = 0;
    // The value of a progress bar or slider, and a slider's range.
    virtual void SetControlValue(int32_t id, int value) = 0;
    virtual void SetControlRange(int32_t id, int minimum, int maximum) = 0;
    virtual bool IsControlChecked(int32_t id) const = 0;
    virtual void FocusControl(int32_t id) = 0;

    // Pickers: the chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> PickFile(const FilePickerRequest& request) = 0;
    virtual std::optional<std::string> PickFolder(const std::string& title,
                                                  const std::string& startFolder) = 0;

    // A one-shot timer: after `milliseconds` the logic's timer handler gets `timerId` on the
    // window's thread. Starting a running timer again restarts it.
    virtual void StartTimer(int32_t timerId, int milliseconds) = 0;
    virtual void StopTimer(int32_t timerId) = 0;

    // Asks for the window to be painted again.
    virtual void Repaint() = 0;
};

}  // namespace qrn::window
