// Deleting and unlocking groups of recordings on the card.
#include <array>

#include "base/Notification.h"
#include "jobs/CSourceBoxCtx.h"
#include "jobs/JobsTrace.h"
#include "storage/CardLayout.h"

namespace qrn {
namespace {

// The lock flags of a recording are byte 2s + 1 of the lock map, s being its table slot.
std::size_t LockByte(int32_t slot) {
    return 2 * static_cast<std::size_t>(slot) + 1;
}

}  // namespace

bool CSourceBoxCtx::ClearLocks(std::vector<JobGroup>& groups, const char* job) {
    std::array<uint8_t, kLockMapBytes> lockMap{};
    const int64_t address = m_tableAddress + kLockMapOffset;
    if (!ReadCard(address, lockMap.data(), kLockMapBytes, nullptr, nullptr)) {
        JOBS_TRACE("%s - reading the lock map failed \n", job);
        return false;
    }
    // A group whose first recording is locked gets every one of its recordings unlocked, each
    // at its own pair: the group's recordings need not have neighbouring slots.
    for (const JobGroup& group : groups) {
        const std::vector<JobRecording*> chosen = GroupRecordings(group);
        if (chosen.empty() || (lockMap[LockByte(chosen.front()->slot)] & kLockFlagMask) == 0) continue;
        for (JobRecording* recording : chosen) {
            lockMap[LockByte(recording->slot)] = 0;
            recording->entry[JobRecording::kLockFlagsOffset] = 0;
        }
    }
    if (!WriteCard(address, lockMap.data(), kLockMapBytes)) {
        JOBS_TRACE("%s - writing the lock map failed \n", job);
        return false;
    }
    return true;
}

bool CSourceBoxCtx::DeleteByGroup(std::vector<JobGroup>& groups) {
    if (!DismountVolume()) return false;
    if (!ClearLocks(groups, "CSourceBoxCtx::DeleteByGroup")) {
        Post(UM_JOB_DONE);
        return false;
    }
    // A zero first sector removes the "RIFF" header: neither the recorder nor the catalogue
    // sees a recording there any more.
    const std::array<uint8_t, kSectorSize> zero{};
    for (JobGroup& group : groups) {
        if (m_fettoplay_vector.empty()) return false;
        const Walk walk = ForGroupRecordings(group, [&](JobRecording& recording) {
            if (!Running()) return Walk::kLeave;
            if (!WriteCard(recording.start, zero.data(), kSectorSize)) return Walk::kFail;
            Post(UM_JOB_PROGRESS);
            return Walk::kNext;
        });
        if (walk == Walk::kFail) return false;
        if (!Running()) break;
    }
    FinishJob();
    return true;
}

bool CSourceBoxCtx::UnlockByGroup(std::vector<JobGroup>& groups) {
    if (!DismountVolume()) return false;
    if (!ClearLocks(groups, "CSourceBoxCtx::UnlockByGroup")) {
        Post(UM_JOB_DONE);
        return false;
    }
    FinishJob();
    return true;
}

}  // namespace qrn
