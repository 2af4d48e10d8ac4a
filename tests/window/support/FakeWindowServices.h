#pragma once
// A recording WindowServices for the window logic's tests: it keeps the last state of every
// control and of the main window, logs every call in order, answers message boxes and pickers
// from scripted answers, and reads texts from the real StringTable in its current language.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FakeNotifySink.h"
#include "window/services/WindowServices.h"

namespace qrn::window::test {

// What the fake knows of one control; unset fields were never set by the logic.
struct FakeControl {
    std::optional<bool> enabled;
    std::optional<bool> shown;
    std::optional<bool> checked;
    std::optional<Rect> rect;
    std::optional<std::string> text;
    std::optional<std::string> toolTip;
    std::vector<SkinBitmap> bitmaps;
    std::map<ColourRole, Colour> colours;
    std::optional<std::pair<int, int>> range;
    std::optional<int> value;
    std::map<int, int> columnWidths;
    std::optional<bool> docked;
    int moves = 0;
};

struct FilePickerCall {
    FilePickerRequest request;
};

struct FolderPickerCall {
    std::string title;
    std::string startFolder;
};

class FakeWindowServices : public WindowServices {
public:
    // The built-in art's size unless a test says otherwise: a strip of four 24 x 24 states.
    static constexpr Size kDefaultArtSize{96, 24};

    FakeWindowServices();

    // --- WindowServices
    NotifySink& Notifications() override { return m_notifications; }
    MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override;
    void SetLanguage(uint16_t language) override;
    uint16_t Language() const override { return m_language; }
    std::string Text(int32_t id) const override;

    Rect WindowRect() const override { return m_windowRect; }
    void MoveWindow(const Rect& rect) override;
    Rect ScreenRect() const override { return m_screen; }
    void SetWindowTitle(const std::string& title) override;
    void SetWindowBackground(const SkinBitmap& bitmap) override;
    void SetWindowCorners(int ellipseWidth, int ellipseHeight) override;
    void LockWindowUpdates(bool locked) override;

    void EnableControl(int32_t id, bool enabled) override;
    void ShowControl(int32_t id, bool shown) override;
    void MoveControl(int32_t id, const Rect& rect) override;
    void SetControlText(int32_t id, const std::string& text) override;
    void SetToolTip(int32_t id, const std::string& text) override;
    void CheckControl(int32_t id, bool checked) override;
    bool IsControlChecked(int32_t id) const override;
    void FocusControl(int32_t id) override;
    void SetControlBitmaps(int32_t id, const std::vector<SkinBitmap>& bitmaps) override;
    void SetControlColour(int32_t id, ColourRole role, Colour colour) override;
    void SetControlRange(int32_t id, int minimum, int maximum) override;
    void SetControlValue(int32_t id, int value) override;
    void SetColumnWidth(int32_t id, int column, int width) override;
    void DockPanel(int32_t id, bool docked) override;
    std::optional<Size> ImageSize(const SkinBitmap& bitmap) const override;

    std::optional<std::string> PickFile(const FilePickerRequest& request) override;
    std::optional<std::string> PickFolder(const std::string& title, const std::string& startFolder) override;
    void StartTimer(int32_t timerId, int milliseconds) override;
    void StopTimer(int32_t timerId) override;
    void Repaint() override;

    // --- Scripting
    void SetScreen(const Rect& screen) { m_screen = screen; }
    void SetWindowRect(const Rect& rect) { m_windowRect = rect; }
    // Answers for the next message boxes, in order; without one a box answers its default.
    void AnswerMessageBoxes(std::vector<MessageAnswer> answers);
    // Answers for the next file and folder pickers; nothing stands for a cancelled picker.
    void AnswerFilePickers(std::vector<std::optional<std::string>> answers);
    void AnswerFolderPickers(std::vector<std::optional<std::string>> answers);
    // A text for one language that the compiled-in tables do not have (yet).
    void OverrideText(uint16_t language, int32_t id, std::string text);
    // The size of built-in art; nothing: the toolkit has no such art.
    void SetArtSize(int32_t resource, std::optional<Size> size);

    // --- What the logic did
    const FakeControl& Control(int32_t id) const;
    bool HasControl(int32_t id) const { return m_controls.count(id) != 0; }
    const std::map<int32_t, FakeControl>& Controls() const { return m_controls; }
    void ForgetControls() { m_controls.clear(); }
    const std::vector<MessageBoxRequest>& MessageBoxes() const { return m_messageBoxes; }
    const std::vector<FilePickerCall>& FilePickers() const { return m_filePickers; }
    const std::vector<FolderPickerCall>& FolderPickers() const { return m_folderPickers; }
    const std::map<int32_t, int>& RunningTimers() const { return m_timers; }
    int Repaints() const { return m_repaints; }
    std::optional<int32_t> Focused() const { return m_focused; }
    const std::string& WindowTitle() const { return m_title; }
    const std::optional<SkinBitmap>& WindowBackground() const { return m_background; }
    std::optional<Size> WindowCorners() const { return m_corners; }
    bool UpdatesLocked() const { return m_locks > 0; }
    int WindowMoves() const { return m_windowMoves; }
    // Every call in order, one line each ("ShowControl 1002 1").
    const std::vector<std::string>& Log() const { return m_log; }
    void ClearLog() { m_log.clear(); }
    FakeNotifySink& Sink() { return m_notifications; }

private:
    void Record(const std::string& line) { m_log.push_back(line); }

    FakeNotifySink m_notifications;
    uint16_t m_language;
    std::map<std::pair<uint16_t, int32_t>, std::string> m_overrides;
    std::map<int32_t, FakeControl> m_controls;
    std::map<int32_t, std::optional<Size>> m_artSizes;
    std::deque<MessageAnswer> m_messageAnswers;
    std::deque<std::optional<std::string>> m_fileAnswers;
    std::deque<std::optional<std::string>> m_folderAnswers;
    std::vector<MessageBoxRequest> m_messageBoxes;
    std::vector<FilePickerCall> m_filePickers;
    std::vector<FolderPickerCall> m_folderPickers;
    std::map<int32_t, int> m_timers;
    int m_repaints = 0;
    std::optional<int32_t> m_focused;
    Rect m_screen{0, 0, 1920, 1080};
    Rect m_windowRect;
    int m_windowMoves = 0;
    std::string m_title;
    std::optional<SkinBitmap> m_background;
    std::optional<Size> m_corners;
    int m_locks = 0;
    std::vector<std::string> m_log;
};

}  // namespace qrn::window::test
