/*
 * Carries out the window services on Qt widgets. The logic names controls by integer ids, and each
 * control call looks the id up in m_controls and acts through whichever widget class qobject_cast
 * finds; it does nothing when the id is unknown or the widget has been destroyed. Calls about the
 * whole window go to m_window, a QPointer that is checked before use. Skin bitmaps become pixmaps
 * through m_art, and dialogs are modal and parented to the window. Timers are single-shot QTimers,
 * made once per id, that report their id to the handler given to SetTimerHandler.
 */
#include "ui/services/QtWindowServices.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include "base/StringTable.h"
#include "ui/services/FileFilter.h"
#include "ui/services/SkinnedWindow.h"
#include "ui/skin/SkinButton.h"

namespace qrn::ui {

namespace {

// Arabic (and any language whose primary language is Arabic) reads right to left.
constexpr uint16_t kPrimaryLanguageMask = 0x3FF;
constexpr uint16_t kArabic = 1;

bool ReadsRightToLeft(uint16_t language) {
    // Only the low ten bits are compared: 0x0401 & 0x3FF is 1, so it reads right to left, while
    // 0x0409 & 0x3FF is 9, so it reads left to right.
    return (language & kPrimaryLanguageMask) == kArabic;
}

QString FromUtf8(const std::string& text) {
    // The size is passed explicitly, so embedded zero bytes are kept and no terminator is needed.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

window::Rect FromQRect(const QRect& rect) {
    return window::Rect::FromSize(rect.x(), rect.y(), rect.width(), rect.height());
}

QColor ToQColor(window::Colour colour) {
    return QColor(colour.red, colour.green, colour.blue);
}

// The dynamic property a list view reads for the colours of its locked and damaged rows.
const char* RowColourProperty(window::ColourRole role) {
    // Roles that get nullptr here fall through to the palette handling in SetControlColour.
    switch (role) {
        case window::ColourRole::kLockedText:
            return "lockedText";
        case window::ColourRole::kLockedBackground:
            return "lockedBackground";
        case window::ColourRole::kDamagedText:
            return "damagedText";
        case window::ColourRole::kDamagedBackground:
            return "damagedBackground";
        default:
            return nullptr;
    }
}

}  // namespace

QtWindowServices::QtWindowServices(QWidget* window, QtNotifySink& sink)
    : m_window(window), m_sink(sink), m_language(StringTable::kEnglish) {}

QtWindowServices::~QtWindowServices() = default;

void QtWindowServices::RegisterControl(int32_t id, QWidget* control) {
    // Registering an id again replaces the earlier widget, and the QPointer turns null when its
    // widget is deleted.
    m_controls[id] = control;
}

QWidget* QtWindowServices::Control(int32_t id) const {
    const auto found = m_controls.find(id);
    // A destroyed widget gives nullptr through data(), so every caller treats it like an unknown
    // id.
    return found == m_controls.end() ? nullptr : found->second.data();
}

void QtWindowServices::SetTimerHandler(TimerHandler handler) {
    m_timerHandler = std::move(handler);
}

void QtWindowServices::SetApplicationTitle(const QString& title) {
    m_applicationTitle = title;
}

NotifySink& QtWindowServices::Notifications() {
    return m_sink;
}

window::MessageAnswer QtWindowServices::ShowMessageBox(const window::MessageBoxRequest& request) {
    using window::MessageAnswer;
    QMessageBox box(m_window);
    // An empty caption falls back to the title set by SetApplicationTitle.
    box.setWindowTitle(request.caption.empty() ? m_applicationTitle : FromUtf8(request.caption));
    box.setText(FromUtf8(request.text));
    // Any other icon value leaves the box without an icon.
    switch (request.icon) {
        case window::MessageIcon::kInformation:
            box.setIcon(QMessageBox::Information);
            break;
        case window::MessageIcon::kWarning:
            box.setIcon(QMessageBox::Warning);
            break;
        case window::MessageIcon::kError:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    // Yes, No and OK are Qt's buttons: their texts follow the Qt translation the application
    // loads for the current language.
    if (request.buttons == window::MessageButtons::kYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(request.defaultAnswer == MessageAnswer::kNo ? QMessageBox::No
                                                                         : QMessageBox::Yes);
        // Escape, or closing the box, answers No.
        box.setEscapeButton(QMessageBox::No);
        // exec runs a nested event loop, so queued notifications and timers can be handled before
        // it returns.
        return box.exec() == QMessageBox::Yes ? MessageAnswer::kYes : MessageAnswer::kNo;
    }
    // Any request other than Yes/No shows only OK and always answers kOk.
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageAnswer::kOk;
}

void QtWindowServices::SetLanguage(uint16_t language) {
    m_language = language;
    // The direction applies to the whole application, so layouts mirror themselves; MoveControl
    // mirrors the controls placed by hand to match.
    QApplication::setLayoutDirection(ReadsRightToLeft(language) ? Qt::RightToLeft : Qt::LeftToRight);
}

uint16_t QtWindowServices::Language() const {
    return m_language;
}

std::string QtWindowServices::Text(int32_t id) const {
    return std::string(StringTable::Text(id, m_language));
}

window::Rect QtWindowServices::WindowRect() const {
    // Once the window is gone, an empty rect is returned.
    return m_window ? FromQRect(m_window->geometry()) : window::Rect{};
}

void QtWindowServices::MoveWindow(const window::Rect& rect) {
    if (m_window) m_window->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
}

window::Rect QtWindowServices::ScreenRect() const {
    const QScreen* screen = m_window ? m_window->screen() : nullptr;
    // Falls back to the primary screen, and to a fixed rect when no screen is known at all.
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? FromQRect(screen->geometry()) : window::Rect{0, 0, 1920, 1080};
}

void QtWindowServices::SetWindowTitle(const std::string& title) {
    if (m_window) m_window->setWindowTitle(FromUtf8(title));
}

void QtWindowServices::SetWindowBackground(const window::SkinBitmap& bitmap) {
    // Only a window that also derives from SkinnedWindow takes a background; dynamic_cast across
    // the two bases finds it, and any other widget ignores the call.
    if (auto* skinned = dynamic_cast<SkinnedWindow*>(m_window.data()))
        skinned->SetBackground(m_art.Image(bitmap));
}

void QtWindowServices::SetWindowCorners(int ellipseWidth, int ellipseHeight) {
    if (auto* skinned = dynamic_cast<SkinnedWindow*>(m_window.data()))
        skinned->SetCornerSize(QSize(ellipseWidth, ellipseHeight));
}

void QtWindowServices::LockWindowUpdates(bool locked) {
    if (!m_window) return;
    // Locks nest, and an extra unlock is clamped at zero: lock, lock, unlock keeps painting off,
    // while lock, unlock, unlock ends at 0 with painting on.
    m_updateLocks = std::max(0, m_updateLocks + (locked ? 1 : -1));
    m_window->setUpdatesEnabled(m_updateLocks == 0);
}

void QtWindowServices::EnableControl(int32_t id, bool enabled) {
    if (QWidget* control = Control(id)) control->setEnabled(enabled);
}

void QtWindowServices::ShowControl(int32_t id, bool shown) {
    if (QWidget* control = Control(id)) control->setVisible(shown);
}

void QtWindowServices::MoveControl(int32_t id, const window::Rect& rect) {
    QWidget* control = Control(id);
    if (control == nullptr) return;
    QRect place(rect.left, rect.top, rect.Width(), rect.Height());
    // Layouts mirror themselves right to left; children placed by hand are mirrored here.
    if (QWidget* parent = control->parentWidget(); parent != nullptr && !control->isWindow())
        place = QStyle::visualRect(parent->layoutDirection(), parent->rect(), place);
    control->setGeometry(place);
}

void QtWindowServices::SetControlText(int32_t id, const std::string& text) {
    QWidget* control = Control(id);
    if (control == nullptr) return;
    const QString value = FromUtf8(text);
    // The caption goes to the text each widget kind shows; widgets of any other kind get it as
    // their window title.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(value);
    } else {
        control->setWindowTitle(value);
    }
    // A control without a tooltip is named by its caption for screen readers.
    if (control->toolTip().isEmpty() && !value.isEmpty()) control->setAccessibleName(value);
}

void QtWindowServices::SetToolTip(int32_t id, const std::string& text) {
    QWidget* control = Control(id);
    if (control == nullptr) return;
    const QString value = FromUtf8(text);
    control->setToolTip(value);
    // The tooltip takes over the accessible name, so a tooltip set after the caption wins.
    if (!value.isEmpty()) control->setAccessibleName(value);
}

void QtWindowServices::CheckControl(int32_t id, bool checked) {
    // Unknown ids and widgets that are not buttons are ignored, since qobject_cast gives nullptr
    // for both.
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) button->setChecked(checked);
}

bool QtWindowServices::IsControlChecked(int32_t id) const {
    const auto* button = qobject_cast<const QAbstractButton*>(Control(id));
    return button != nullptr && button->isChecked();
}

void QtWindowServices::SetControlValue(int32_t id, int value) {
    QWidget* control = Control(id);
    // Only progress bars and sliders take a value; any other widget, or an unknown id, ignores it.
    if (auto* bar = qobject_cast<QProgressBar*>(control))
        bar->setValue(value);
    else if (auto* slider = qobject_cast<QAbstractSlider*>(control))
        slider->setValue(value);
}

void QtWindowServices::SetControlRange(int32_t id, int minimum, int maximum) {
    QWidget* control = Control(id);
    if (auto* bar = qobject_cast<QProgressBar*>(control))
        bar->setRange(minimum, maximum);
    else if (auto* slider = qobject_cast<QAbstractSlider*>(control))
        slider->setRange(minimum, maximum);
}

void QtWindowServices::SetControlBitmaps(int32_t id, const std::vector<window::SkinBitmap>& bitmaps) {
    QWidget* control = Control(id);
    // Only the first bitmap is used, and an empty list leaves the control unchanged.
    if (control == nullptr || bitmaps.empty()) return;
    if (auto* button = qobject_cast<SkinButton*>(control)) {
        button->SetFace(m_art.Image(bitmaps.front()));
        // After the face changes, the button is resized to its size hint.
        button->resize(button->sizeHint());
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setPixmap(m_art.Image(bitmaps.front()));
    }
}

void QtWindowServices::SetControlColour(int32_t id, window::ColourRole role, window::Colour colour) {
    QWidget* control = Control(id);
    if (control == nullptr) return;
    // Row roles bypass the palette: the property is set, and update() schedules a repaint so the
    // new colour shows.
    if (const char* property = RowColourProperty(role)) {
        control->setProperty(property, ToQColor(colour));
        control->update();
        return;
    }
    QPalette palette = control->palette();
    switch (role) {
        case window::ColourRole::kText:
            // Both roles get the colour, so labels and the text of edits and lists show it alike.
            palette.setColor(QPalette::WindowText, ToQColor(colour));
            palette.setColor(QPalette::Text, ToQColor(colour));
            break;
        case window::ColourRole::kBackground:
            palette.setColor(QPalette::Window, ToQColor(colour));
            palette.setColor(QPalette::Base, ToQColor(colour));
            break;
        case window::ColourRole::kBar:
            palette.setColor(QPalette::Highlight, ToQColor(colour));
            break;
        case window::ColourRole::kTextOnBar:
            palette.setColor(QPalette::HighlightedText, ToQColor(colour));
            break;
        // Any other role writes the palette back unchanged.
        default:
            break;
    }
    control->setPalette(palette);
}

void QtWindowServices::SetColumnWidth(int32_t id, int column, int width) {
    QWidget* control = Control(id);
    // Tree and table views share no column-width call, hence the two casts.
    if (auto* tree = qobject_cast<QTreeView*>(control)) {
        tree->setColumnWidth(column, width);
    } else if (auto* table = qobject_cast<QTableView*>(control)) {
        table->setColumnWidth(column, width);
    }
}

void QtWindowServices::DockPanel(int32_t id, bool docked) {
    QWidget* panel = Control(id);
    if (panel == nullptr || !m_window) return;
    // setParent hides a widget, so its visibility is saved first and restored after the switch.
    const bool wasShown = panel->isVisible();
    if (docked) {
        // Qt::Widget makes the panel a child placed inside the main window again.
        panel->setParent(m_window, Qt::Widget);
    } else {
        // A window of its own without a frame, kept above the main window.
        panel->setParent(m_window, Qt::Tool | Qt::FramelessWindowHint);
    }
    if (wasShown) panel->show();
}

std::optional<window::Size> QtWindowServices::ImageSize(const window::SkinBitmap& bitmap) const {
    // Gives nullopt when the art has no size for the bitmap.
    const std::optional<QSize> size = m_art.ImageSize(bitmap);
    if (!size) return std::nullopt;
    return window::Size{size->width(), size->height()};
}

void QtWindowServices::FocusControl(int32_t id) {
    if (QWidget* control = Control(id)) control->setFocus(Qt::OtherFocusReason);
}

std::optional<std::string> QtWindowServices::PickFile(const window::FilePickerRequest& request) {
    QFileDialog dialog(m_window);
    const bool save = request.kind == window::FilePickerRequest::Kind::kSave;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Opening requires an existing file, while saving also accepts a new name.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(QtFileFilters(request.filter));
    if (!request.startFolder.empty()) dialog.setDirectory(FromUtf8(request.startFolder));
    if (!request.suggestedName.empty()) dialog.selectFile(FromUtf8(request.suggestedName));
    // The logic asks its own overwrite question where it has one.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // Only the first selected file is returned; toStdString gives UTF-8.
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> QtWindowServices::PickFolder(const std::string& title,
                                                        const std::string& startFolder) {
    QFileDialog dialog(m_window, FromUtf8(title), FromUtf8(startFolder));
    dialog.setFileMode(QFileDialog::Directory);
    // Files are hidden, so only folders can be picked.
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

void QtWindowServices::StartTimer(int32_t timerId, int milliseconds) {
    // operator[] makes an empty slot for a new id, and the timer is built once and reused.
    // Starting a running timer restarts it: StartTimer(5, 100) called twice, 50 ms apart, fires
    // once, 100 ms after the second call.
    std::unique_ptr<QTimer>& timer = m_timers[timerId];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        // The timers are owned by m_timers, so they and their connections are destroyed with this
        // object.
        QObject::connect(timer.get(), &QTimer::timeout, [this, timerId] {
            if (m_timerHandler) m_timerHandler(timerId);
        });
    }
    timer->start(milliseconds);
}

void QtWindowServices::StopTimer(int32_t timerId) {
    const auto found = m_timers.find(timerId);
    // Stopping an id that was never started does nothing, and a stopped timer is kept for a later
    // start.
    if (found != m_timers.end()) found->second->stop();
}

void QtWindowServices::Repaint() {
    // update() schedules a paint rather than painting at once, and nothing is painted while
    // LockWindowUpdates holds updates off.
    if (m_window) m_window->update();
}

}  // namespace qrn::ui
