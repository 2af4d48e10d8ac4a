#pragma once
// Raw reader and writer of a drive for the card jobs and the card maintenance. Positioning
// is checked against the device size. A read-write open holds the card's writer lock.
#include "storage/RawDevice.h"

namespace qrn {

class CStoReader : public RawDevice {
public:
    CStoReader() : RawDevice(Flavour{"storage", false, "", true, false, true}) {}
    ~CStoReader() override = default;
    CStoReader(const CStoReader&) = delete;
    CStoReader& operator=(const CStoReader&) = delete;
};

}  // namespace qrn
