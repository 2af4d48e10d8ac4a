#pragma once
// What the source dialog's logic needs of its window beyond the window services: the drop-down
// list's items and selection, the text typed into a field, and ending the dialog.
#include <cstdint>
#include <string>
#include <vector>

namespace qrn::window {

class SourceDialogView {
public:
    virtual ~SourceDialogView() = default;

    // Replaces the drop-down list's items; nothing is selected afterwards.
    virtual void SetDriveItems(const std::vector<std::string>& labels) = 0;
    // Selects item `index` (-1: none) without reporting it as the user's choice.
    virtual void SelectDrive(int index) = 0;
    virtual int SelectedDrive() const = 0;
    // The text of the field `id` (password, file path, folder path).
    virtual std::string FieldText(int32_t id) const = 0;
    // Ends the modal dialog: accepted ("OK") or not ("Cancel").
    virtual void EndDialog(bool accepted) = 0;
};

}  // namespace qrn::window
