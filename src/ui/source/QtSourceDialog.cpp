/*
 * Hosts the CSourcegetDlg logic in a QDialog. BuildControls() creates each control, registers it
 * under its id with the dialog's own window services, and forwards clicks and drive choices to the
 * logic. The logic reaches the controls through those ids and calls back through the view methods
 * here to fill and read the drive list, read fields and end the dialog. Run() starts the logic,
 * names the fields for screen readers, runs the dialog modally, and returns the logic's result
 * only when both the dialog and the logic accepted.
 */
#include "ui/source/QtSourceDialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "ui/source/QtDriveWatcher.h"
#include "window/source/SourceDialogIds.h"

namespace qrn::ui {

using namespace window;

QtSourceDialog::QtSourceDialog(QWidget* parent, QtNotifySink& sink, uint16_t language,
                               SourceFolderAccess folder, QtDriveWatcher* watcher, SourceDriveLists lists)
    : QDialog(parent),
      m_services(this, sink),
      m_logic(m_services, *this, std::move(folder), std::move(lists)) {
    m_services.SetLanguage(language);
    setModal(true);
    BuildControls();
    // Without a watcher, no drive-change calls reach the logic.
    if (watcher != nullptr)
        connect(watcher, &QtDriveWatcher::DrivesChanged, this, [this] { m_logic.OnDrivesChanged(); });
}

QtSourceDialog::~QtSourceDialog() = default;

QPushButton* QtSourceDialog::Button(int32_t id) {
    auto* button = new QPushButton(this);
    // Not auto-default, so Enter goes to Open, the one default button, whichever button has focus.
    button->setAutoDefault(false);
    m_services.RegisterControl(id, button);
    connect(button, &QPushButton::clicked, this, [this, id] { m_logic.OnCommand(id); });
    return button;
}

void QtSourceDialog::BuildControls() {
    m_services.RegisterControl(kIdSourceDialog, this);
    auto* group = new QButtonGroup(this);
    // The group makes the three choices exclusive. clicked fires on the user's click, not when the
    // checked state is set from code.
    const auto radio = [this, group](int32_t id) {
        auto* button = new QRadioButton(this);
        group->addButton(button);
        m_services.RegisterControl(id, button);
        connect(button, &QRadioButton::clicked, this, [this, id] { m_logic.OnCommand(id); });
        return button;
    };
    m_disk = radio(kIdSourceDisk);
    m_file = radio(kIdSourceFile);
    m_folder = radio(kIdSourceFolder);

    m_drives = new QComboBox(this);
    m_drives->setMinimumContentsLength(28);
    m_drives->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_services.RegisterControl(kIdSourceDrives, m_drives);
    // activated: the user's choice only, not the list being filled.
    connect(m_drives, &QComboBox::activated, this, [this] { m_logic.OnDriveSelected(); });

    m_passwordLabel = new QLabel(this);
    m_services.RegisterControl(kIdSourcePasswordLabel, m_passwordLabel);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordLabel->setBuddy(m_password);
    m_services.RegisterControl(kIdSourcePassword, m_password);

    m_filePath = new QLineEdit(this);
    m_services.RegisterControl(kIdSourceFilePath, m_filePath);
    m_folderPath = new QLineEdit(this);
    m_services.RegisterControl(kIdSourceFolderPath, m_folderPath);

    QPushButton* addImage = Button(kIdSourceAddImage);
    QPushButton* fileBrowse = Button(kIdSourceFileBrowse);
    QPushButton* folderBrowse = Button(kIdSourceFolderBrowse);
    QPushButton* open = Button(kIdSourceOpen);
    open->setDefault(true);
    for (QPushButton* browse : {fileBrowse, folderBrowse}) browse->setFixedWidth(32);

    auto* grid = new QGridLayout(this);
    grid->setColumnStretch(1, 1);
    grid->addWidget(m_disk, 0, 0);
    grid->addWidget(m_drives, 0, 1);
    grid->addWidget(addImage, 0, 2);
    grid->addWidget(m_passwordLabel, 1, 0, Qt::AlignRight);
    grid->addWidget(m_password, 1, 1);
    grid->addWidget(m_file, 2, 0);
    grid->addWidget(m_filePath, 2, 1);
    grid->addWidget(fileBrowse, 2, 2, Qt::AlignLeft);
    grid->addWidget(m_folder, 3, 0);
    grid->addWidget(m_folderPath, 3, 1);
    grid->addWidget(folderBrowse, 3, 2, Qt::AlignLeft);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(open);
    grid->addLayout(buttons, 4, 0, 1, 3);

    // Keyboard order follows the rows: each choice, then what belongs to it.
    QWidget* order[] = {m_disk,     m_drives, addImage,     m_password,   m_file, m_filePath,
                        fileBrowse, m_folder, m_folderPath, folderBrowse, open};
    // Each pair chains one widget after the previous one; the password label, which takes no
    // focus, is left out.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void QtSourceDialog::NameFieldsForScreenReaders() {
    // A field is named by the choice or the label it belongs to.
    m_drives->setAccessibleName(m_disk->text());
    m_password->setAccessibleName(m_passwordLabel->text());
    m_filePath->setAccessibleName(m_file->text());
    m_folderPath->setAccessibleName(m_folder->text());
}

std::optional<SourceDialogResult> QtSourceDialog::Run(const SourceDialogStart& start) {
    m_logic.OnInitDialog(start);
    // Called after OnInitDialog, so the names copy the captions the controls hold at that point.
    NameFieldsForScreenReaders();
    adjustSize();
    // Both must hold: the dialog ended accepted, and the logic reports its choice as accepted.
    if (exec() != QDialog::Accepted || !m_logic.Accepted()) return std::nullopt;
    return m_logic.Result();
}

void QtSourceDialog::SetDriveItems(const std::vector<std::string>& labels) {
    m_drives->clear();
    for (const std::string& label : labels) m_drives->addItem(QString::fromStdString(label));
    // After a refill nothing is selected until the logic calls SelectDrive().
    m_drives->setCurrentIndex(-1);
}

void QtSourceDialog::SelectDrive(int index) {
    m_drives->setCurrentIndex(index);
}

int QtSourceDialog::SelectedDrive() const {
    // Returns -1 when nothing is selected.
    return m_drives->currentIndex();
}

std::string QtSourceDialog::FieldText(int32_t id) const {
    const auto* edit = qobject_cast<const QLineEdit*>(m_services.Control(id));
    // An id that names no line edit gives an empty string.
    return edit == nullptr ? std::string() : edit->text().toStdString();
}

void QtSourceDialog::EndDialog(bool accepted) {
    done(accepted ? QDialog::Accepted : QDialog::Rejected);
}

void QtSourceDialog::reject() {
    // QDialog::reject() is not called. Escape and the close box only tell the logic, and the
    // dialog closes when the logic calls EndDialog().
    m_logic.OnClose();
}

}  // namespace qrn::ui
