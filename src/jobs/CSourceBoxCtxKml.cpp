// The route exports of the card job worker.
#include <algorithm>

#include "base/Notification.h"
#include "jobs/CSourceBoxCtx.h"
#include "jobs/JobsTrace.h"
#include "jobs/KmlExport.h"
#include "storage/QDiskSystem.h"

namespace qrn {

bool CSourceBoxCtx::KMLByGroup(std::vector<JobGroup>& groups) {
    if (m_catalogue == nullptr) {
        JOBS_TRACE("CSourceBoxCtx::KMLByGroup - player_inst==NULL");
        return false;
    }
    Post(UM_JOB_PROGRESS);
    const KmlGpsSource source = [this](uint32_t recording) -> std::optional<std::vector<uint8_t>> {
        const RecordingReader reader = m_catalogue->OpenRecording(static_cast<int32_t>(recording));
        if (!reader) return std::nullopt;
        std::vector<uint8_t> stream = reader.sideData->ReadGpsData();
        m_catalogue->GiveBack(reader);
        return stream;
    };
    const auto keepGoing = [this] { return Running(); };
    for (const JobGroup& group : groups) {
        const uint32_t first = static_cast<uint32_t>(std::max(group.skip, 0));
        const uint32_t count = static_cast<uint32_t>(std::max(group.take, 0));
        KmlForGroup(group.outputPath, group.displayName, first, count, source, keepGoing, &m_outputs);
        Post(UM_JOB_PROGRESS);
        if (!Running()) {
            JOBS_TRACE("FATSaveByGroup - !m_running 5\n");
            break;
        }
    }
    FinishJob();
    return true;
}

bool CSourceBoxCtx::KMLByGpsLog(const JobGroup& group) {
    // The log is one of the card's files, found through a card file reader of its own.
    QDiskSystem card;
    if (card.Init(DriveText()) != 0) {
        JOBS_TRACE("CSourceBoxCtx::KMLByGpsLog - the card cannot be read \n");
        return false;
    }
    KmlForGpsLog(card, group.outputPath, &m_outputs);
    card.CloseAll();
    FinishJob();
    return true;
}

}  // namespace qrn
