/*
 * Runs the source dialog's choice between a card in a listed drive, one file and a folder.
 * OnInitDialog sets texts and radios, builds the drive lists and fills the drop-down. Commands
 * then switch the radio choice held in m_kind, browse, or add card images. Apply or OnClose fill
 * m_result and m_accepted and end the dialog through the view, and the main window reads both
 * afterwards. The drive lists are rebuilt whenever drives may have changed, and a root or number
 * is copied out first whenever a pointer into them is held across a rebuild.
 */
#include "window/source/CSourcegetDlg.h"

#include "window/source/SourceDialogIds.h"
#include "window/source/SourceTrace.h"

namespace qrn::window {

namespace {

// Adds the image to the process-wide drive list. On failure it traces the reason and passes the
// negative number on.
int AddToDriveList(const std::string& path) {
    std::string error;
    const int number = platform::DriveList::Instance().AddImage(path, &error);
    if (number < 0) SOURCE_TRACE("CSourcegetDlg::AddImage() %s: %s\n", path.c_str(), error.c_str());
    return number;
}

}  // namespace

CSourcegetDlg::CSourcegetDlg(WindowServices& services, SourceDialogView& view, SourceFolderAccess folder,
                             SourceDriveLists lists, AddCardImage addImage)
    : m_services(services),
      m_view(view),
      m_folder(std::move(folder)),
      m_lists(std::move(lists)),
      m_addImage(addImage ? std::move(addImage) : AddCardImage(&AddToDriveList)) {}

void CSourcegetDlg::OnInitDialog(const SourceDialogStart& start) {
    SetTexts();
    m_services.EnableControl(kIdSourcePassword, start.passwordEnabled);
    // The card radio is the starting choice, set before the lists exist.
    Choose(SourceChoiceKind::kCard);
    // Build comes before FillDrives, which reads the usable drives.
    m_lists.Build();
    FillDrives(start.lastSourcePath);
    SOURCE_TRACE("CSourcegetDlg::OnInitDialog() step 6\n");
    m_services.SetControlText(kIdSourceFolderPath,
                              m_folder.folderPath ? m_folder.folderPath() : std::string());
    SOURCE_TRACE("CSourcegetDlg::OnInitDialog() step 7\n");
}

void CSourcegetDlg::SetTexts() {
    static constexpr struct {
        int32_t control;
        int32_t text;
    } kTexts[] = {
        {kIdSourceDialog, kTextOpen},
        {kIdSourceDisk, kTextDiskRadio},
        {kIdSourcePasswordLabel, kTextPassword},
        {kIdSourceFile, kTextFileRadio},
        {kIdSourceFolder, kTextPathRadio},
        {kIdSourceOpen, kTextOpen},
        {kIdSourceAddImage, kTextAddCardImage},
    };
    for (const auto& entry : kTexts) m_services.SetControlText(entry.control, m_services.Text(entry.text));
    m_services.SetControlText(kIdSourceFileBrowse, "...");
    m_services.SetControlText(kIdSourceFolderBrowse, "...");
    // "..." says nothing to a screen reader: the tooltips name what the buttons browse for.
    m_services.SetToolTip(kIdSourceFileBrowse, m_services.Text(kTextBrowseFile));
    m_services.SetToolTip(kIdSourceFolderBrowse, m_services.Text(kTextBrowseFolder));
}

void CSourcegetDlg::Choose(SourceChoiceKind kind) {
    // Sets all three radios on each call, so exactly one stays checked.
    m_kind = kind;
    m_services.CheckControl(kIdSourceDisk, kind == SourceChoiceKind::kCard);
    m_services.CheckControl(kIdSourceFile, kind == SourceChoiceKind::kFile);
    m_services.CheckControl(kIdSourceFolder, kind == SourceChoiceKind::kFolder);
}

void CSourcegetDlg::FillDrives(const std::string& preferredRoot) {
    std::vector<std::string> labels;
    for (const SourceDrive& drive : m_lists.Usable()) labels.push_back(drive.label);
    m_view.SetDriveItems(labels);
    const int preferred = m_lists.FindUsable(preferredRoot);
    // The last source's drive is selected when usable, else the first entry. An empty list selects
    // -1, meaning none.
    m_view.SelectDrive(preferred >= 0 ? preferred : (labels.empty() ? -1 : 0));
}

const SourceDrive* CSourcegetDlg::SelectedDrive() const {
    const int index = m_view.SelectedDrive();
    // The view's index can be stale or -1 against the usable list, so it is bounds-checked and
    // gives nullptr then.
    if (index < 0 || static_cast<size_t>(index) >= m_lists.Usable().size()) return nullptr;
    return &m_lists.Usable()[static_cast<size_t>(index)];
}

void CSourcegetDlg::OnCommand(int32_t id) {
    switch (id) {
        case kIdSourceDisk:
            Choose(SourceChoiceKind::kCard);
            break;
        case kIdSourceFile:
            Choose(SourceChoiceKind::kFile);
            break;
        case kIdSourceFolder:
            Choose(SourceChoiceKind::kFolder);
            break;
        case kIdSourceFileBrowse:
            BrowseFile();
            break;
        case kIdSourceFolderBrowse:
            BrowseFolder();
            break;
        case kIdSourceAddImage:
            AddImage();
            break;
        case kIdSourceOpen:
            Apply();
            break;
        default:
            break;
    }
}

void CSourcegetDlg::OnDriveSelected() {
    // Picking a drive implies a card source.
    Choose(SourceChoiceKind::kCard);
}

void CSourcegetDlg::BrowseFile() {
    FilePickerRequest request;
    request.kind = FilePickerRequest::Kind::kOpen;
    request.filter = kRecordingFileFilter;
    const std::optional<std::string> path = m_services.PickFile(request);
    // A cancelled or empty pick leaves the field and the radio choice as they were.
    if (!path || path->empty()) return;
    m_services.SetControlText(kIdSourceFilePath, *path);
    Choose(SourceChoiceKind::kFile);
}

void CSourcegetDlg::BrowseFolder() {
    // The browse stores the folder as the backup folder; the radio choice stays as it is, so
    // the folder is opened only when PATH is chosen.
    if (!m_folder.browseFolder) return;
    const std::optional<std::string> folder = m_folder.browseFolder();
    // A cancelled browse leaves the field unchanged.
    if (folder) m_services.SetControlText(kIdSourceFolderPath, *folder);
}

void CSourcegetDlg::AddImage() {
    FilePickerRequest request;
    request.kind = FilePickerRequest::Kind::kOpen;
    request.filter = kCardImageFilter;
    const std::optional<std::string> path = m_services.PickFile(request);
    if (!path || path->empty()) return;
    const int number = m_addImage(*path);
    // A negative number means the file was not added: the user is warned and the lists stay as
    // they were.
    if (number < 0) {
        m_services.ShowMessageBox({m_services.Text(kTextNotACardImage), {}, MessageIcon::kWarning});
        return;
    }
    m_lists.Build();
    std::string root;
    // The new image is found by the number returned for it. If no usable drive has it, root stays
    // empty and that is what FillDrives is asked to prefer.
    for (const SourceDrive& drive : m_lists.Usable()) {
        if (drive.number == number) root = drive.root;
    }
    FillDrives(root);
    Choose(SourceChoiceKind::kCard);
}

void CSourcegetDlg::OnDrivesChanged() {
    const SourceDrive* selected = SelectedDrive();
    // The root is copied before Build, because the selection points into the lists that Build
    // replaces.
    const std::string root = selected != nullptr ? selected->root : std::string();
    m_lists.Build();
    FillDrives(root);
}

void CSourcegetDlg::Apply() {
    SourceDialogResult choice;
    switch (m_kind) {
        case SourceChoiceKind::kFile:
        case SourceChoiceKind::kFolder: {
            const bool file = m_kind == SourceChoiceKind::kFile;
            const std::string path = m_view.FieldText(file ? kIdSourceFilePath : kIdSourceFolderPath);
            // An empty path returns without ending the dialog, so the user can fill the field in.
            if (path.empty()) return;
            // One file is read as one recording: as a path list of one, a name without a dot
            // would be taken for a folder.
            choice.sourceKind = 'L';
            choice.form = file ? SourceForm::kOneRecording : SourceForm::kFolder;
            choice.paths = {path};
            break;
        }
        case SourceChoiceKind::kCard:
            if (!ApplyCard()) return;
            // ApplyCard has already filled m_result. It is copied so that the shared assignment
            // below keeps it.
            choice = m_result;
            break;
    }
    m_result = choice;
    m_accepted = true;
    m_view.EndDialog(true);
}

bool CSourcegetDlg::ApplyCard() {
    const SourceDrive* drive = SelectedDrive();
    if (drive == nullptr) {
        m_services.ShowMessageBox({m_services.Text(kTextSelectDisk), {}, MessageIcon::kInformation});
        return false;
    }
    const std::string password = m_view.FieldText(kIdSourcePassword);
    // The drive is looked at again: one pulled out since the list was built leaves no address,
    // and the main window's open reports the failure. The dialog ends either way.
    const SourceDrive chosen = *drive;
    m_lists.Build();
    const int still = m_lists.FindUsable(chosen.root);
    // Both root and number must match, so a different card now at the same root counts as gone.
    if (still >= 0 && m_lists.Usable()[static_cast<size_t>(still)].number == chosen.number) {
        m_result = SourceDialogResult::ForCard(chosen, password);
    } else {
        SOURCE_TRACE("CSourcegetDlg::OnOK() drive %d is gone\n", chosen.number);
        // The result is left without a drive, but the typed password is still handed over.
        m_result = SourceDialogResult();
        m_result.password = password;
    }
    return true;
}

void CSourcegetDlg::OnClose() {
    SOURCE_TRACE("CSourcegetDlg::OnClose() Step1\n");
    m_result = SourceDialogResult();
    SOURCE_TRACE("CSourcegetDlg::OnClose() Step2\n");
    // Even on close, the selected drive's root is passed back in paths, while m_accepted stays
    // false.
    if (const SourceDrive* drive = SelectedDrive()) m_result.paths = {drive->root};
    m_accepted = false;
    SOURCE_TRACE("CSourcegetDlg::OnClose() Step3\n");
    m_view.EndDialog(false);
}

}  // namespace qrn::window
