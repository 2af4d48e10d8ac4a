/*
 * Records what the window logic does: every mutating call stores the new state, per control id in
 * a FakeControl map or in a window field, and appends one text line to the log. Message boxes and
 * pickers take scripted answers from the front of deques, falling back to a default or a cancel.
 * Texts come from StringTable in the current language unless a test has overridden them. Image
 * sizes come from a bitmap file's header or from a table of built-in art sizes.
 */
#include "FakeWindowServices.h"

#include <array>
#include <cstdlib>
#include <fstream>

#include "base/StringTable.h"

namespace qrn::window::test {

namespace {

std::string Flag(bool value) {
    return value ? "1" : "0";
}

// Gives "left,top,right,bottom" for log lines.
std::string RectText(const Rect& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) +
           "," + std::to_string(rect.bottom);
}

// Reads four bytes least significant first: bytes 0x20, 0x03, 0, 0 give 32 + 768 = 800. offset + 3
// must stay below 26; the callers use 18 and 22, whose last byte is 25.
int32_t LittleEndian32(const std::array<unsigned char, 26>& bytes, std::size_t offset) {
    return static_cast<int32_t>(
        static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
        (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24));
}

// The size in a Windows bitmap file's header: what the toolkit would load. Anything else is
// "not an image".
std::optional<Size> BitmapFileSize(const std::string& path) {
    // A file that cannot be opened makes the read below fail, giving nullopt.
    std::ifstream file(path, std::ios::binary);
    std::array<unsigned char, 26> header{};
    // A file shorter than the 26 header bytes gives nullopt.
    if (!file.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
    if (header[0] != 'B' || header[1] != 'M') return std::nullopt;
    const int32_t width = LittleEndian32(header, 18);
    // A bitmap header may store a negative height for a top-down image, so the magnitude is taken;
    // a width or height of zero or less is refused.
    const int32_t height = std::abs(LittleEndian32(header, 22));
    if (width <= 0 || height <= 0) return std::nullopt;
    return Size{width, height};
}

}  // namespace

// Texts start in English until the logic calls SetLanguage.
FakeWindowServices::FakeWindowServices() : m_language(StringTable::kEnglish) {}

// The box is recorded before it is answered. Scripted answers are used in order; without one an
// OK-only box answers kOk and any other box answers its defaultAnswer.
MessageAnswer FakeWindowServices::ShowMessageBox(const MessageBoxRequest& request) {
    m_messageBoxes.push_back(request);
    Record("ShowMessageBox " + request.text);
    if (!m_messageAnswers.empty()) {
        const MessageAnswer answer = m_messageAnswers.front();
        m_messageAnswers.pop_front();
        return answer;
    }
    return request.buttons == MessageButtons::kOk ? MessageAnswer::kOk : request.defaultAnswer;
}

void FakeWindowServices::SetLanguage(uint16_t language) {
    m_language = language;
    Record("SetLanguage " + std::to_string(language));
}

// An override counts only for its own language and id; any other pair falls back to the
// compiled-in table.
std::string FakeWindowServices::Text(int32_t id) const {
    const auto overridden = m_overrides.find({m_language, id});
    if (overridden != m_overrides.end()) return overridden->second;
    return std::string(StringTable::Text(id, m_language));
}

void FakeWindowServices::MoveWindow(const Rect& rect) {
    m_windowRect = rect;
    ++m_windowMoves;
    Record("MoveWindow " + RectText(rect));
}

void FakeWindowServices::SetWindowTitle(const std::string& title) {
    m_title = title;
    Record("SetWindowTitle " + title);
}

void FakeWindowServices::SetWindowBackground(const SkinBitmap& bitmap) {
    m_background = bitmap;
    Record("SetWindowBackground " + std::to_string(bitmap.resource) + " " + bitmap.file);
}

void FakeWindowServices::SetWindowCorners(int ellipseWidth, int ellipseHeight) {
    m_corners = Size{ellipseWidth, ellipseHeight};
    Record("SetWindowCorners " + std::to_string(ellipseWidth) + "," + std::to_string(ellipseHeight));
}

// Locks nest: two locks need two unlocks before UpdatesLocked turns false, and an unlock with no
// lock held is logged but never takes the count below zero.
void FakeWindowServices::LockWindowUpdates(bool locked) {
    if (locked)
        ++m_locks;
    else if (m_locks > 0)
        --m_locks;
    Record("LockWindowUpdates " + Flag(locked));
}

void FakeWindowServices::EnableControl(int32_t id, bool enabled) {
    // operator[] creates the control on first touch, so any id the logic has set becomes visible
    // to HasControl.
    m_controls[id].enabled = enabled;
    Record("EnableControl " + std::to_string(id) + " " + Flag(enabled));
}

void FakeWindowServices::ShowControl(int32_t id, bool shown) {
    m_controls[id].shown = shown;
    Record("ShowControl " + std::to_string(id) + " " + Flag(shown));
}

void FakeWindowServices::MoveControl(int32_t id, const Rect& rect) {
    FakeControl& control = m_controls[id];
    control.rect = rect;
    ++control.moves;
    Record("MoveControl " + std::to_string(id) + " " + RectText(rect));
}

void FakeWindowServices::SetControlText(int32_t id, const std::string& text) {
    m_controls[id].text = text;
    Record("SetControlText " + std::to_string(id) + " " + text);
}

void FakeWindowServices::SetToolTip(int32_t id, const std::string& text) {
    m_controls[id].toolTip = text;
    Record("SetToolTip " + std::to_string(id) + " " + text);
}

void FakeWindowServices::CheckControl(int32_t id, bool checked) {
    m_controls[id].checked = checked;
    Record("CheckControl " + std::to_string(id) + " " + Flag(checked));
}

// Uses find so that asking never creates a control; an unknown or never-checked id reads as
// unchecked.
bool FakeWindowServices::IsControlChecked(int32_t id) const {
    const auto found = m_controls.find(id);
    return found != m_controls.end() && found->second.checked.value_or(false);
}

void FakeWindowServices::FocusControl(int32_t id) {
    m_focused = id;
    Record("FocusControl " + std::to_string(id));
}

void FakeWindowServices::SetControlBitmaps(int32_t id, const std::vector<SkinBitmap>& bitmaps) {
    m_controls[id].bitmaps = bitmaps;
    std::string line = "SetControlBitmaps " + std::to_string(id);
    // Each bitmap is logged as "resource:file".
    for (const SkinBitmap& bitmap : bitmaps)
        line += " " + std::to_string(bitmap.resource) + ":" + bitmap.file;
    Record(line);
}

void FakeWindowServices::SetControlColour(int32_t id, ColourRole role, Colour colour) {
    m_controls[id].colours[role] = colour;
    // The log holds the role's number but not the colour.
    Record("SetControlColour " + std::to_string(id) + " " + std::to_string(static_cast<int>(role)));
}

void FakeWindowServices::SetControlRange(int32_t id, int minimum, int maximum) {
    m_controls[id].range = std::make_pair(minimum, maximum);
    Record("SetControlRange " + std::to_string(id) + " " + std::to_string(minimum) + "," +
           std::to_string(maximum));
}

void FakeWindowServices::SetControlValue(int32_t id, int value) {
    m_controls[id].value = value;
    Record("SetControlValue " + std::to_string(id) + " " + std::to_string(value));
}

void FakeWindowServices::SetColumnWidth(int32_t id, int column, int width) {
    m_controls[id].columnWidths[column] = width;
    Record("SetColumnWidth " + std::to_string(id) + " " + std::to_string(column) + " " +
           std::to_string(width));
}

void FakeWindowServices::DockPanel(int32_t id, bool docked) {
    m_controls[id].docked = docked;
    Record("DockPanel " + std::to_string(id) + " " + Flag(docked));
}

// A bitmap that names a file is measured from disk. Otherwise a SetArtSize entry wins, even one
// holding nullopt for art the toolkit lacks, and without one the size is kDefaultArtSize, 96 by
// 24.
std::optional<Size> FakeWindowServices::ImageSize(const SkinBitmap& bitmap) const {
    if (!bitmap.file.empty()) return BitmapFileSize(bitmap.file);
    const auto found = m_artSizes.find(bitmap.resource);
    return found != m_artSizes.end() ? found->second : std::optional<Size>(kDefaultArtSize);
}

std::optional<std::string> FakeWindowServices::PickFile(const FilePickerRequest& request) {
    // The call is recorded even when no answer is queued; an empty queue and a queued nullopt both
    // mean a cancelled picker.
    m_filePickers.push_back(FilePickerCall{request});
    Record("PickFile " + request.filter);
    if (m_fileAnswers.empty()) return std::nullopt;
    std::optional<std::string> answer = m_fileAnswers.front();
    m_fileAnswers.pop_front();
    return answer;
}

std::optional<std::string> FakeWindowServices::PickFolder(const std::string& title,
                                                          const std::string& startFolder) {
    // Recorded and answered the same way as PickFile, from the folder answers.
    m_folderPickers.push_back(FolderPickerCall{title, startFolder});
    Record("PickFolder " + title + " " + startFolder);
    if (m_folderAnswers.empty()) return std::nullopt;
    std::optional<std::string> answer = m_folderAnswers.front();
    m_folderAnswers.pop_front();
    return answer;
}

void FakeWindowServices::StartTimer(int32_t timerId, int milliseconds) {
    // Starting an id that is already running replaces its interval; StopTimer removes the id.
    m_timers[timerId] = milliseconds;
    Record("StartTimer " + std::to_string(timerId) + " " + std::to_string(milliseconds));
}

void FakeWindowServices::StopTimer(int32_t timerId) {
    m_timers.erase(timerId);
    Record("StopTimer " + std::to_string(timerId));
}

void FakeWindowServices::Repaint() {
    ++m_repaints;
    Record("Repaint");
}

void FakeWindowServices::AnswerMessageBoxes(std::vector<MessageAnswer> answers) {
    // New answers go after any that are still unused.
    m_messageAnswers.insert(m_messageAnswers.end(), answers.begin(), answers.end());
}

void FakeWindowServices::AnswerFilePickers(std::vector<std::optional<std::string>> answers) {
    m_fileAnswers.insert(m_fileAnswers.end(), answers.begin(), answers.end());
}

void FakeWindowServices::AnswerFolderPickers(std::vector<std::optional<std::string>> answers) {
    m_folderAnswers.insert(m_folderAnswers.end(), answers.begin(), answers.end());
}

void FakeWindowServices::OverrideText(uint16_t language, int32_t id, std::string text) {
    m_overrides[{language, id}] = std::move(text);
}

void FakeWindowServices::SetArtSize(int32_t resource, std::optional<Size> size) {
    m_artSizes[resource] = size;
}

// An id the logic never touched gets one shared default with every field unset, and the map stays
// unchanged.
const FakeControl& FakeWindowServices::Control(int32_t id) const {
    static const FakeControl kUntouched;
    const auto found = m_controls.find(id);
    return found != m_controls.end() ? found->second : kUntouched;
}

}  // namespace qrn::window::test
