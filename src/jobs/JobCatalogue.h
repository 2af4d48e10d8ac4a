#pragma once
// What the card jobs see of the playback catalogue: its recordings in catalogue order, by
// their card table slots, and each one opened for reading on request.
#include <cstdint>

#include "catalogue/RecordingReader.h"

namespace qrn {

class JobCatalogue {
public:
    virtual ~JobCatalogue() = default;
    virtual int32_t RecordingCount() const = 0;
    // The table slot (position among the kept table entries) of catalogue recording i of a
    // card; -1 when out of range.
    virtual int32_t TableSlot(int32_t i) const = 0;
    // Recording i open for reading; a null reader when it cannot be opened. The reader stays
    // the catalogue's: the job hands it back with GiveBack before it asks for another.
    virtual RecordingReader OpenRecording(int32_t i) = 0;
    virtual void GiveBack(const RecordingReader& reader) = 0;
};

}  // namespace qrn
