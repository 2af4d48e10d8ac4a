#pragma once
// What the source dialog, the automatic card opening or a drop hands to the main window: the
// kind of source, the card's drive with its address, the password typed, and the path list.
#include <cstdint>
#include <string>
#include <vector>

#include "control/SourceRequest.h"
#include "window/source/SourceDrive.h"

namespace qrn::window {

// The dialog's radio choice.
enum class SourceChoiceKind : char { kCard = 'C', kFile = 'F', kFolder = 'L' };

struct SourceDialogResult {
    // The main window's source kind: 'C' a card, 'L' a list of paths (a file, a folder, a drop).
    char sourceKind = 'C';
    // How the facade is to read the path list.
    SourceForm form = SourceForm::kCard;
    // The card's drive; number -1 when its drive could not be found (the open then fails).
    int32_t driveNumber = -1;
    std::string cardAddress;  // "car2://%d"
    std::string cardPath;     // the drive text
    std::string cardDevicePath;
    std::string password;
    // The chosen file or folder, the dropped paths, or the drive text of a card.
    std::vector<std::string> paths;

    bool IsCard() const { return sourceKind == 'C'; }
    // The facade's request for this choice.
    SourceRequest Request() const { return {form, paths, IsCard() ? password : std::string()}; }

    // A card on `drive`, opened with `password`.
    static SourceDialogResult ForCard(const SourceDrive& drive, const std::string& password) {
        SourceDialogResult choice;
        choice.driveNumber = drive.number;
        choice.cardAddress = "car2://" + std::to_string(drive.number);
        choice.cardPath = drive.root;
        choice.cardDevicePath = drive.devicePath;
        choice.password = password;
        choice.paths = {drive.root};
        return choice;
    }
};

}  // namespace qrn::window
