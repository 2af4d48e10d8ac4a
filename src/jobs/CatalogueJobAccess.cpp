#include "jobs/CatalogueJobAccess.h"

#include "catalogue/RecordingCatalogue.h"

namespace qrn {

int32_t CatalogueJobAccess::RecordingCount() const {
    return static_cast<int32_t>(m_catalogue.Entries().size());
}

int32_t CatalogueJobAccess::TableSlot(int32_t i) const {
    if (i < 0 || i >= RecordingCount()) return -1;
    return m_catalogue.Entries()[static_cast<std::size_t>(i)].KeptIndex();
}

RecordingReader CatalogueJobAccess::OpenRecording(int32_t i) {
    return m_catalogue.OpenEntryForReading(i);
}

void CatalogueJobAccess::GiveBack(const RecordingReader& reader) {
    m_catalogue.CloseProbe(reader.decoder);
}

}  // namespace qrn
