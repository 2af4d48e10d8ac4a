/*
 * Decides which drive holds a recorder card that takes a given password, by running a stored check
 * on the drive text. Accepts refuses drives not marked usable, runs the check, traces its result
 * and succeeds only on kAccepted. FirstAccepting and AppearedCard both pick drives through
 * Accepts. The default check asks YQCtrl for the password result and then for the recorder layout.
 */
#include "window/source/CardDriveCheck.h"

#include "control/YQCtrl.h"
#include "window/source/SourceTrace.h"

namespace qrn::window {

CardDriveCheck::CardDriveCheck()
    : CardDriveCheck([](const std::string& driveText, const std::string& password) {
          // The password check alone passes a blank drive too: only a card in the recorder's
          // layout is worth opening by itself.
          const PasswordCheck check = YQCtrl::CheckCardPassword(driveText, password);
          // A card whose password passes but whose layout is not the recorder's is reported as
          // kNotARecorderCard, so Accepts refuses it just as it refuses a wrong password.
          if (check == PasswordCheck::kAccepted && !YQCtrl::IsRecorderCard(driveText))
              return PasswordCheck::kNotARecorderCard;
          return check;
      }) {}

CardDriveCheck::CardDriveCheck(CheckPassword check) : m_check(std::move(check)) {}

bool CardDriveCheck::Accepts(const SourceDrive& drive, const std::string& password) const {
    // A drive that is listed but gone (type 0) is refused before the check runs, so its node is
    // never handed to the check.
    if (drive.type != SourceDrive::kUsable) return false;
    const PasswordCheck result = m_check(drive.root, password);
    SOURCE_TRACE("CardDriveCheck %s: %d\n", drive.root.c_str(), static_cast<int>(result));
    return result == PasswordCheck::kAccepted;
}

std::optional<SourceDrive> CardDriveCheck::FirstAccepting(const std::vector<SourceDrive>& drives,
                                                          const std::string& password) const {
    for (const SourceDrive& drive : drives) {
        // Drives are tried in list order, and the loop stops at the first acceptance: later drives
        // are never checked.
        if (Accepts(drive, password)) return drive;
    }
    return std::nullopt;
}

std::optional<SourceDrive> CardDriveCheck::AppearedCard(const std::vector<SourceDrive>& drives, int number,
                                                        const std::string& password) const {
    for (const SourceDrive& drive : drives) {
        // Only the first entry with this number is looked at. If it refuses, the result is empty
        // even when a later entry has the same number.
        if (drive.number == number)
            return Accepts(drive, password) ? std::optional<SourceDrive>(drive) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace qrn::window
