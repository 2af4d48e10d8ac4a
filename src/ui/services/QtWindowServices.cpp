#include "ui/services/QtWindowServices.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>

#include "base/StringTable.h"
#include "ui/services/FileFilter.h"

namespace qrn::ui {

namespace {

// Arabic (and any language whose primary language is Arabic) reads right to left.
constexpr uint16_t kPrimaryLanguageMask = 0x3FF;
constexpr uint16_t kArabic = 1;

bool ReadsRightToLeft(uint16_t language) {
    return (language & kPrimaryLanguageMask) == kArabic;
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QtWindowServices::QtWindowServices(QWidget* window, QtNotifySink& sink)
    : m_window(window), m_sink(sink), m_language(StringTable::kEnglish) {}

QtWindowServices::~QtWindowServices() = default;

void QtWindowServices::RegisterControl(int32_t id, QWidget* control) {
    m_controls[id] = control;
}

QWidget* QtWindowServices::Control(int32_t id) const {
    const auto found = m_controls.find(id);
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
    box.setWindowTitle(request.caption.empty() ? m_applicationTitle : FromUtf8(request.caption));
    box.setText(FromUtf8(request.text));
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
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MessageAnswer::kYes : MessageAnswer::kNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageAnswer::kOk;
}

void QtWindowServices::SetLanguage(uint16_t language) {
    m_language = language;
    QApplication::setLayoutDirection(ReadsRightToLeft(language) ? Qt::RightToLeft : Qt::LeftToRight);
}

uint16_t QtWindowServices::Language() const {
    return m_language;
}

std::string QtWindowServices::Text(int32_t id) const {
    return std::string(StringTable::Text(id, m_language));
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
    if (!value.isEmpty()) control->setAccessibleName(value);
}

void QtWindowServices::CheckControl(int32_t id, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) button->setChecked(checked);
}

bool QtWindowServices::IsControlChecked(int32_t id) const {
    const auto* button = qobject_cast<const QAbstractButton*>(Control(id));
    return button != nullptr && button->isChecked();
}

void QtWindowServices::SetControlValue(int32_t id, int value) {
    QWidget* control = Control(id);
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

void QtWindowServices::FocusControl(int32_t id) {
    if (QWidget* control = Control(id)) control->setFocus(Qt::OtherFocusReason);
}

std::optional<std::string> QtWindowServices::PickFile(const window::FilePickerRequest& request) {
    QFileDialog dialog(m_window);
    const bool save = request.kind == window::FilePickerRequest::Kind::kSave;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(QtFileFilters(request.filter));
    if (!request.startFolder.empty()) dialog.setDirectory(FromUtf8(request.startFolder));
    if (!request.suggestedName.empty()) dialog.selectFile(FromUtf8(request.suggestedName));
    // The logic asks its own overwrite question where it has one.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> QtWindowServices::PickFolder(const std::string& title,
                                                        const std::string& startFolder) {
    QFileDialog dialog(m_window, FromUtf8(title), FromUtf8(startFolder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

void QtWindowServices::StartTimer(int32_t timerId, int milliseconds) {
    std::unique_ptr<QTimer>& timer = m_timers[timerId];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [this, timerId] {
            if (m_timerHandler) m_timerHandler(timerId);
        });
    }
    timer->start(milliseconds);
}

void QtWindowServices::StopTimer(int32_t timerId) {
    const auto found = m_timers.find(timerId);
    if (found != m_timers.end()) found->second->stop();
}

void QtWindowServices::Repaint() {
    if (m_window) m_window->update();
}

}  // namespace qrn::ui
