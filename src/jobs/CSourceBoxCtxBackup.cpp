// PLACEHOLDER: the backup job is being written.
#include "jobs/CSourceBoxCtx.h"

namespace qrn {

bool CSourceBoxCtx::FATSaveByGroup(std::vector<JobGroup>&) { return false; }

}  // namespace qrn
