// The backup job of the card job worker; the steps are CardBackup's.
#include "jobs/CSourceBoxCtx.h"
#include "jobs/CardBackup.h"

namespace qrn {

bool CSourceBoxCtx::FATSaveByGroup(std::vector<JobGroup>& groups) {
    CardBackup backup(*this);
    return backup.Run(groups);
}

}  // namespace qrn
