#pragma once
// The window services on Qt Widgets: controls are the widgets registered under their ids,
// message boxes and pickers are Qt's dialogs, texts come from the string table in the current
// language, timers are single-shot QTimers.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "ui/services/QtNotifySink.h"
#include "ui/skin/SkinArt.h"
#include "window/services/WindowServices.h"

class QTimer;

namespace qrn::ui {

class QtWindowServices : public window::WindowServices {
public:
    using TimerHandler = std::function<void(int32_t timerId)>;

    // `window` is the main window: the parent of message boxes and pickers, and what Repaint
    // paints again.
    QtWindowServices(QWidget* window, QtNotifySink& sink);
    ~QtWindowServices() override;

    // A control the logic addresses by `id`. A control that goes away is forgotten.
    void RegisterControl(int32_t id, QWidget* control);
    QWidget* Control(int32_t id) const;
    void SetTimerHandler(TimerHandler handler);
    // The title of message boxes given no caption.
    void SetApplicationTitle(const QString& title);

    const SkinArt& Art() const { return m_art; }

    NotifySink& Notifications() override;
    window::MessageAnswer ShowMessageBox(const window::MessageBoxRequest& request) override;
    void SetLanguage(uint16_t language) override;
    uint16_t Language() const override;
    std::string Text(int32_t id) const override;
    window::Rect WindowRect() const override;
    void MoveWindow(const window::Rect& rect) override;
    window::Rect ScreenRect() const override;
    void SetWindowTitle(const std::string& title) override;
    void SetWindowBackground(const window::SkinBitmap& bitmap) override;
    void SetWindowCorners(int ellipseWidth, int ellipseHeight) override;
    void LockWindowUpdates(bool locked) override;
    void EnableControl(int32_t id, bool enabled) override;
    void ShowControl(int32_t id, bool shown) override;
    void MoveControl(int32_t id, const window::Rect& rect) override;
    void SetControlText(int32_t id, const std::string& text) override;
    void SetToolTip(int32_t id, const std::string& text) override;
    void CheckControl(int32_t id, bool checked) override;
    bool IsControlChecked(int32_t id) const override;
    void SetControlValue(int32_t id, int value) override;
    void SetControlRange(int32_t id, int minimum, int maximum) override;
    void SetControlBitmaps(int32_t id, const std::vector<window::SkinBitmap>& bitmaps) override;
    void SetControlColour(int32_t id, window::ColourRole role, window::Colour colour) override;
    void SetColumnWidth(int32_t id, int column, int width) override;
    void DockPanel(int32_t id, bool docked) override;
    std::optional<window::Size> ImageSize(const window::SkinBitmap& bitmap) const override;
    void FocusControl(int32_t id) override;
    std::optional<std::string> PickFile(const window::FilePickerRequest& request) override;
    std::optional<std::string> PickFolder(const std::string& title, const std::string& startFolder) override;
    void StartTimer(int32_t timerId, int milliseconds) override;
    void StopTimer(int32_t timerId) override;
    void Repaint() override;

private:
    QPointer<QWidget> m_window;
    QtNotifySink& m_sink;
    QString m_applicationTitle = QStringLiteral("QRNPlayer");
    uint16_t m_language;
    std::map<int32_t, QPointer<QWidget>> m_controls;
    std::map<int32_t, std::unique_ptr<QTimer>> m_timers;
    TimerHandler m_timerHandler;
    SkinArt m_art;
    int m_updateLocks = 0;
};

}  // namespace qrn::ui
