// PLACEHOLDER: the repair job is being written.
#include "jobs/CSourceBoxCtx.h"

namespace qrn {

bool CSourceBoxCtx::RepairByGroup(std::vector<JobGroup>&) { return false; }
bool CSourceBoxCtx::RepairRecording(JobRecording&) { return false; }

}  // namespace qrn
