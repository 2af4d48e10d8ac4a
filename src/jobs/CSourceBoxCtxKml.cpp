// The route exports of the card job worker.
#include <algorithm>
#include <memory>

#include "base/Notification.h"
#include "container/reader/YQAVICodec.h"
#include "container/reader/YQCardAVICodec.h"
#include "jobs/CSourceBoxCtx.h"
#include "jobs/JobsTrace.h"
#include "jobs/KmlExport.h"
#include "storage/QDiskSystem.h"

namespace qrn {

bool CSourceBoxCtx::KMLByGroup(std::vector<JobGroup>& groups) {
    if (!m_catalogue) {
        JOBS_TRACE("CSourceBoxCtx::KMLByGroup - player_inst==NULL");
        return false;
    }
    // The recordings are opened here, with readers of the job's own: a card's through a card
    // file reader on the job's drive, files directly.
    QDiskSystem card;
    std::unique_ptr<YQCardAVICodec> cardCodec;
    std::unique_ptr<YQAVICodec> fileCodec;
    if (m_catalogue->card) {
        if (card.Init(DriveText()) != 0) {
            JOBS_TRACE("CSourceBoxCtx::KMLByGroup - the card cannot be read \n");
            return false;
        }
        cardCodec = std::make_unique<YQCardAVICodec>(&card);
    } else {
        fileCodec = std::make_unique<YQAVICodec>();
    }
    const auto gpsOf = [](auto& codec, const std::string& path) -> std::optional<std::vector<uint8_t>> {
        if (codec.AVIDec::Open(path, true) != 0) return std::nullopt;
        std::vector<uint8_t> stream = codec.ReadGpsData();
        codec.AVIDec::Close();
        return stream;
    };
    Post(UM_JOB_PROGRESS);
    const KmlGpsSource source = [&](uint32_t recording) -> std::optional<std::vector<uint8_t>> {
        if (recording >= m_catalogue->recordings.size()) return std::nullopt;
        const std::string& path = m_catalogue->recordings[recording].path;
        return cardCodec ? gpsOf(*cardCodec, path) : gpsOf(*fileCodec, path);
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
    cardCodec.reset();
    card.CloseAll();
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
