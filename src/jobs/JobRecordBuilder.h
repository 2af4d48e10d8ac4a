#pragma once
// Turning what the user chose into card job records: ticked rows of the group list, or ticked
// recordings of one group in the backup dialog. The desktop application and qrn build their
// records here, so that a job acts on the same recordings whichever started it.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Timeline.h"
#include "jobs/JobGroup.h"

namespace qrn {

// One record per chosen group row (0-based rows of the group list, in the order given): the
// group's first recording's table slot, skip = its timeline index, take = the group's
// recordings, and the output path `folder` + "G" + the first recording's shown start as
// "%Y-%m-%d-%H-%M-%S". Rows out of range are left out. `folder` ends in a separator.
std::vector<JobGroup> RecordsFromGroupRows(const Timeline& timeline, const std::vector<int32_t>& rows,
                                           const std::string& folder);

// The backup dialog's records for the ticked rows of `group` (row i is the group's i-th
// recording): skip = the recording's timeline index, take 1, the path `folder` + "F" + its
// start, and ticked neighbours joined into one record. Empty when the group has no recording.
std::vector<JobGroup> RecordsFromDialogRows(const Timeline& timeline, int32_t group,
                                            const std::vector<bool>& ticked, const std::string& folder);

// The dialog's repair records: one per ticked damaged recording of the whole timeline (the
// repair dialog lists every damaged recording), each naming that recording: its table slot,
// its timeline index as skip and in the repaired-index field, take 1. Never joined.
std::vector<JobGroup> RepairRecordsFromDialogRows(const Timeline& timeline, const std::vector<bool>& ticked,
                                                  const std::string& folder);

// Timeline indexes of the damaged recordings, in order: the rows of the repair dialog.
std::vector<int32_t> DamagedRecordings(const Timeline& timeline);

// The progress notifications a job on `records` sends in all, whichever list built them: one
// per second of the recordings' shown time for a backup; one at the start and one per file for
// the KML export of groups; one at the start and one per record for a repair; one per recording
// for delete and unlock (unlock sends none); one for the GPS log export. At least 1.
int64_t JobProgressUnits(const Timeline& timeline, JobEvent event, const std::vector<JobGroup>& records);
// The share of the whole job each progress notification stands for: 1 / JobProgressUnits. The
// group list and the backup dialog both add it (x 100) to the progress bar's value.
double JobProgressStep(const Timeline& timeline, JobEvent event, const std::vector<JobGroup>& records);

}  // namespace qrn
