#pragma once
// The card jobs' view of a playback catalogue.
#include "jobs/JobCatalogue.h"

namespace qrn {

class RecordingCatalogue;

class CatalogueJobAccess : public JobCatalogue {
public:
    explicit CatalogueJobAccess(RecordingCatalogue& catalogue) : m_catalogue(catalogue) {}

    int32_t RecordingCount() const override;
    int32_t TableSlot(int32_t i) const override;
    RecordingReader OpenRecording(int32_t i) override;
    void GiveBack(const RecordingReader& reader) override;

private:
    RecordingCatalogue& m_catalogue;
};

}  // namespace qrn
