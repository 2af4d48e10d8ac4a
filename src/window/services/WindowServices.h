#pragma once
// What the windows' logic needs of the window system, and nothing more: notifications to the
// main window, message boxes, texts, the main window's frame, controls addressed by id, skin
// bitmaps, pickers and timers. The Qt layer implements it; the logic's tests use a recording fake.
//
// Coordinates: the main window and floating panels are placed in screen coordinates (the virtual
// desktop's pixels); every other control in the main window's client coordinates. The skin's
// geometry is in pixels at 96 dots per inch; the toolkit scales it for high-density screens.
//
// Threads: Notifications() may be used from any thread (posting, sending and draining are the
// only services that cross threads); every other operation is called on the window's thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/NotifySink.h"

namespace qrn::window {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect&) const = default;

    static Rect FromSize(int left, int top, int width, int height) {
        return Rect{left, top, left + width, top + height};
    }
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// A colour as the skin gives it.
struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Colour&) const = default;

    // From the skin's 0x00BBGGRR form.
    static constexpr Colour FromBgr(uint32_t bgr) {
        return Colour{static_cast<uint8_t>(bgr & 0xFF), static_cast<uint8_t>((bgr >> 8) & 0xFF),
                      static_cast<uint8_t>((bgr >> 16) & 0xFF)};
    }
};

// What a colour of a control is used for. Lists use the text and background pairs of their
// locked and damaged rows; a progress bar its bar, the background and the text over each.
enum class ColourRole {
    kText,
    kBackground,
    kBar,
    kTextOnBar,
    kLockedText,
    kLockedBackground,
    kDamagedText,
    kDamagedBackground,
};

// A skin bitmap: the built-in art of `resource`, or the image file `file` when it is not empty
// (the logic names a file only after ImageSize has loaded it).
struct SkinBitmap {
    int32_t resource = 0;
    std::string file;
    bool operator==(const SkinBitmap&) const = default;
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

    // The main window: its rectangle (screen coordinates), the whole pixel area of the screen it
    // is on (panels included: the layout keeps its own margin), its title, and the skin's frame
    // (background bitmap drawn in nine parts, rounded corners of the given ellipse size). While
    // updates are locked the window is not painted; unlocking paints it.
    virtual Rect WindowRect() const = 0;
    virtual void MoveWindow(const Rect& rect) = 0;
    virtual Rect ScreenRect() const = 0;
    virtual void SetWindowTitle(const std::string& title) = 0;
    virtual void SetWindowBackground(const SkinBitmap& bitmap) = 0;
    virtual void SetWindowCorners(int ellipseWidth, int ellipseHeight) = 0;
    virtual void LockWindowUpdates(bool locked) = 0;

    // Controls by id.
    virtual void EnableControl(int32_t id, bool enabled) = 0;
    virtual void ShowControl(int32_t id, bool shown) = 0;
    virtual void MoveControl(int32_t id, const Rect& rect) = 0;
    virtual void SetControlText(int32_t id, const std::string& text) = 0;
    virtual void SetToolTip(int32_t id, const std::string& text) = 0;
    virtual void CheckControl(int32_t id, bool checked) = 0;
    virtual bool IsControlChecked(int32_t id) const = 0;
    virtual void FocusControl(int32_t id) = 0;
    // A skinned button's face (one strip of state images side by side) or a slider's channel and
    // thumb, in that order.
    virtual void SetControlBitmaps(int32_t id, const std::vector<SkinBitmap>& bitmaps) = 0;
    virtual void SetControlColour(int32_t id, ColourRole role, Colour colour) = 0;
    // Range and value of a progress bar or slider.
    virtual void SetControlRange(int32_t id, int minimum, int maximum) = 0;
    virtual void SetControlValue(int32_t id, int value) = 0;
    virtual void SetColumnWidth(int32_t id, int column, int width) = 0;
    // A panel window (map, G-sensor) becomes a child of the main window, placed in its client
    // coordinates, or a window of its own without a frame, placed in screen coordinates.
    virtual void DockPanel(int32_t id, bool docked) = 0;

    // The pixel size of a skin bitmap; nothing when it cannot be loaded (a missing file, a file
    // that is not an image, art the toolkit does not have).
    virtual std::optional<Size> ImageSize(const SkinBitmap& bitmap) const = 0;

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
