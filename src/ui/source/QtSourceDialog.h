#pragma once
// The source dialog on Qt Widgets: the controls of CSourcegetDlg, registered under their ids
// with window services of the dialog's own (so that its boxes and pickers sit on it), and the
// drop-down list, the fields and the end of the dialog as its view.
#include <QDialog>
#include <optional>

#include "ui/services/QtWindowServices.h"
#include "window/source/CSourcegetDlg.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qrn::ui {

class QtDriveWatcher;

class QtSourceDialog : public QDialog, public window::SourceDialogView {
    Q_OBJECT
public:
    // `watcher` (may be null) keeps the drive list current while the dialog is open.
    QtSourceDialog(QWidget* parent, QtNotifySink& sink, uint16_t language, window::SourceFolderAccess folder,
                   QtDriveWatcher* watcher = nullptr,
                   window::SourceDriveLists lists = window::SourceDriveLists());
    ~QtSourceDialog() override;

    // Runs the dialog modally: the choice when it ended with "OK", else nothing.
    std::optional<window::SourceDialogResult> Run(const window::SourceDialogStart& start);

    QtWindowServices& Services() { return m_services; }
    window::CSourcegetDlg& Logic() { return m_logic; }

    // SourceDialogView
    void SetDriveItems(const std::vector<std::string>& labels) override;
    void SelectDrive(int index) override;
    int SelectedDrive() const override;
    std::string FieldText(int32_t id) const override;
    void EndDialog(bool accepted) override;

public slots:
    // The close box and Escape come here.
    void reject() override;

private:
    void BuildControls();
    void NameFieldsForScreenReaders();
    QPushButton* Button(int32_t id);

    QtWindowServices m_services;
    QRadioButton* m_disk = nullptr;
    QRadioButton* m_file = nullptr;
    QRadioButton* m_folder = nullptr;
    QComboBox* m_drives = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_filePath = nullptr;
    QLineEdit* m_folderPath = nullptr;
    window::CSourcegetDlg m_logic;
};

}  // namespace qrn::ui
