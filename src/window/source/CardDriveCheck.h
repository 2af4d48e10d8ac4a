#pragma once
// The drive check the main window runs at start-up, before it shows the source dialog, and when
// a drive appears: which drive holds a recorder card that accepts a password. The card is only
// checked, never attached.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/PasswordCheck.h"
#include "window/source/SourceDrive.h"

namespace qrn::window {

class CardDriveCheck {
public:
    using CheckPassword =
        std::function<PasswordCheck(const std::string& driveText, const std::string& password)>;

    // Checks through the facade.
    CardDriveCheck();
    explicit CardDriveCheck(CheckPassword check);

    bool Accepts(const SourceDrive& drive, const std::string& password) const;
    // The first usable drive, in list order, whose card accepts `password`.
    std::optional<SourceDrive> FirstAccepting(const std::vector<SourceDrive>& drives,
                                              const std::string& password) const;

    // Drive `number` of `drives` when its card accepts `password`: what the main window opens when
    // a drive appears while no source is open.
    std::optional<SourceDrive> AppearedCard(const std::vector<SourceDrive>& drives, int number,
                                            const std::string& password) const;

private:
    CheckPassword m_check;
};

}  // namespace qrn::window
