#pragma once
// The card jobs' view of a playback catalogue: the snapshot a job takes when it is set.
#include "jobs/JobCatalogue.h"

namespace qrn {

class RecordingCatalogue;

class CatalogueJobAccess : public JobCatalogue {
public:
    explicit CatalogueJobAccess(const RecordingCatalogue& catalogue) : m_catalogue(catalogue) {}

    JobCatalogueSnapshot Snapshot() const override;

private:
    const RecordingCatalogue& m_catalogue;
};

}  // namespace qrn
