/*
 * Copies each catalogue entry, in catalogue order, into a plain snapshot the job thread can own;
 * only a card's entries keep a table slot, and files get -1.
 */
#include "jobs/CatalogueJobAccess.h"

#include <algorithm>

#include "catalogue/RecordingCatalogue.h"

namespace qrn {

JobCatalogueSnapshot CatalogueJobAccess::Snapshot() const {
    JobCatalogueSnapshot snapshot;
    snapshot.card = m_catalogue.GetSourceKind() == RecordingCatalogue::kSourceCard;
    snapshot.recordings.reserve(m_catalogue.Entries().size());
    for (const YQFileInfo& entry : m_catalogue.Entries()) {
        JobCatalogueRecording recording;
        recording.tableSlot = snapshot.card ? entry.KeptIndex() : -1;
        recording.path = entry.file.path;
        // Exactly six start bytes are copied from what StartTime points at.
        std::copy_n(entry.StartTime(), recording.start.size(), recording.start.begin());
        snapshot.recordings.push_back(std::move(recording));
    }
    return snapshot;
}

}  // namespace qrn
