#pragma once
// What the card jobs take of the playback catalogue. The catalogue belongs to the controlling
// thread alone (it may be reloaded there at any time), so a job never reads it from its own
// thread: what the job needs of each recording is copied when the job is set, on the
// controlling thread, and the job opens the recordings with readers of its own.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qrn {

// One catalogue recording as a job needs it.
struct JobCatalogueRecording {
    int32_t tableSlot = -1;          // a card's recording: its kept table slot; -1 for a file
    std::string path;                // the file's path, or the card file's name
    std::array<uint8_t, 6> start{};  // year - 2000, month, day, hour, minute, second
};

// The catalogue's recordings in catalogue order, copied: a plain value the job thread owns.
struct JobCatalogueSnapshot {
    bool card = false;  // the recordings are a card's (read through the job's card drive)
    std::vector<JobCatalogueRecording> recordings;

    int32_t RecordingCount() const { return static_cast<int32_t>(recordings.size()); }
    // The table slot of recording i of a card; -1 when out of range.
    int32_t TableSlot(int32_t i) const {
        return i < 0 || i >= RecordingCount() ? -1 : recordings[static_cast<std::size_t>(i)].tableSlot;
    }
};

class JobCatalogue {
public:
    virtual ~JobCatalogue() = default;
    // Copies the catalogue's recordings. Controlling thread only, like the catalogue itself.
    virtual JobCatalogueSnapshot Snapshot() const = 0;
};

}  // namespace qrn
