#pragma once
// How opening a source ended, as the main window's open table tells it apart, with the raw
// codes a front end may word its message by.
#include <cstdint>

#include "control/PasswordCheck.h"

namespace qrn {

enum class SourceOpenOutcome {
    kOpened,           // recordings loaded
    kNoData,           // a card attached without recordings (or its result -7), files with none
    kCheckTheDisk,     // the card result -3, -2, -1 or positive: "make sure your disk is ..."
    kNoPrivilege,      // the card result -8
    kNotFormatted,     // any other card result
    kPasswordRefused,  // the password check said no: see passwordCheck
    kJobRunning,       // refused: a card job runs and the catalogue must stay as it is
};

struct SourceOpenResult {
    SourceOpenOutcome outcome = SourceOpenOutcome::kNoData;
    // The card file system's attach result (0 attached); 0 for files.
    int32_t attachResult = 0;
    PasswordCheck passwordCheck = PasswordCheck::kAccepted;
    int32_t recordings = 0;

    bool Opened() const { return outcome == SourceOpenOutcome::kOpened; }
};

// The outcome of attaching a card with `attachResult` and loading `recordings` from it.
inline SourceOpenOutcome CardOpenOutcome(int32_t attachResult, int32_t recordings) {
    if (attachResult == 0) return recordings > 0 ? SourceOpenOutcome::kOpened : SourceOpenOutcome::kNoData;
    if (attachResult == -7) return SourceOpenOutcome::kNoData;
    if (attachResult > 0 || (attachResult >= -3 && attachResult <= -1))
        return SourceOpenOutcome::kCheckTheDisk;
    if (attachResult == -8) return SourceOpenOutcome::kNoPrivilege;
    return SourceOpenOutcome::kNotFormatted;
}

}  // namespace qrn
