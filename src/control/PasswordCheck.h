#pragma once
// The results of the card password check made before a card is opened.
#include <cstdint>

namespace qrn {

enum class PasswordCheck : int32_t {
    kAccepted = 0,
    kNotARecorderCard = -1,
    kWrongPassword = -4,
    kCardTooSmall = -8,  // 2 GiB or less
    kNoRight = -13,
};

}  // namespace qrn
