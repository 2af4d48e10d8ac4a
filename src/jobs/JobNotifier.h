#pragma once
// How the card job worker reaches the window: through the facade that owns it.
#include <cstdint>

namespace qrn {

class JobNotifier {
public:
    virtual ~JobNotifier() = default;
    // Queues a numbered notification and returns at once.
    virtual void PostJobEvent(uint32_t number, int64_t value) = 0;
    // Delivers a notification and returns once the window has handled it.
    virtual void SendJobEvent(uint32_t number, int64_t value) = 0;
    // A text of the string table the user must see (a message box in the window).
    virtual void ShowJobMessage(int32_t textId) = 0;
};

}  // namespace qrn
