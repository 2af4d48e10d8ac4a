#pragma once
// The card job worker: long operations on a recorder card (backup of groups to AVI files,
// KML export of groups and of the GPS log, repair, deletion and unlocking of groups) run on
// its one background thread, reading and writing the card through its own raw reader. The
// facade that owns it sets a job, starts it, and hears of progress and the end only through
// notifications.
//
// Threads: SetCardDrive, SetCatalogue, SetSplitMode, SetGroupJob, Start, Stop and CloseSource
// run on the controlling thread, and never while a job thread runs except Stop and
// CloseSource. Everything else (the loaded lists, the buffers, the reader, the catalogue
// snapshot) belongs to the job thread while it runs and to the controlling thread otherwise.
// The playback catalogue itself is never touched from the job thread: SetCatalogue copies what
// the jobs need of it, and the jobs open recordings with readers of their own. The running
// flag is the thread wrapper's atomic, written by Stop and polled by the jobs.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/CMyThread.h"
#include "jobs/JobCatalogue.h"
#include "jobs/JobGroup.h"
#include "jobs/JobNotifier.h"
#include "jobs/JobOutputNames.h"
#include "jobs/JobRecording.h"
#include "storage/CStoReader.h"

namespace qrn {

class CSourceCtx : public CMyThread {
public:
    explicit CSourceCtx(JobNotifier* owner) : m_owner(owner) {}

protected:
    JobNotifier* const m_owner;  // the facade; may be null (nothing is told)
};

class CSourceBoxCtx : public CSourceCtx {
public:
    // Chunk buffer of the backup: header sectors and chunk data, kept between jobs.
    static constexpr uint32_t kSubBlockBytes = 0x240000;
    static constexpr int kBackupRecordingsPerFile = 14;
    static constexpr int32_t kJobFailed = -9;          // the value of UM_JOB_ERROR
    static constexpr int32_t kDiskCapacityText = 353;  // "Make sure the disk capacity is adequate !!"
    // Split modes of two-channel recordings in a backup.
    static constexpr int kSplitNone = 0;
    static constexpr int kSplitLeft = 1;
    static constexpr int kSplitRight = 2;

    explicit CSourceBoxCtx(JobNotifier* owner);
    ~CSourceBoxCtx() override;
    CSourceBoxCtx(const CSourceBoxCtx&) = delete;
    CSourceBoxCtx& operator=(const CSourceBoxCtx&) = delete;

    // The card the jobs act on: its number in the drive list, -1 for none.
    void SetCardDrive(int driveNumber) { m_driveNumber = driveNumber; }
    // The catalogue whose positions the jobs' skip and take count: the job list holds its
    // recordings in its order, and the KML export of groups reads its recordings. What the jobs
    // need of it is copied here, on the controlling thread; the catalogue may change afterwards.
    // Null forgets it: the recordings are then ordered by start time alone. Ignored while a job
    // thread exists.
    void SetCatalogue(const JobCatalogue* catalogue);
    void SetSplitMode(int mode) { m_splitMode = mode; }
    // Stores the job (the worker keeps its own copy of the records and counts their skip and
    // take down). Ignored while a job thread exists.
    void SetGroupJob(std::vector<JobGroup> groups, int32_t event);

    // Loads the job list from the card (not for the KML export of groups, which reads the
    // catalogue's recordings) and starts the thread. False when the card cannot be read as a recorder card
    // or holds no recording the job list can name.
    bool Start() override;
    // Why the last Start gave false.
    enum class StartFailure {
        kNone,
        kCardBusy,      // another program holds the card's writer lock (a writing job only)
        kCardUnusable,  // not readable as a recorder card, or no recording the job list can name
        kNoThread,
    };
    StartFailure LastStartFailure() const { return m_startFailure; }
    // Asks the job to end, waits for it at most timeoutMs and forgets the job.
    void Stop(int timeoutMs) override;
    // Stop(10000), then closes the card reader.
    void CloseSource();

    // The job list and the records after a job ran (for the facade's tests and qrn).
    const std::vector<JobRecording>& Recordings() const { return m_fettoplay_vector; }
    const std::vector<JobGroup>& Groups() const { return m_groups; }
    int64_t TableAddress() const { return m_tableAddress; }
    // The files the last job wrote, by their final paths in the order they were finished, and
    // the ".partial" files it left behind (a failure or a stop cut them short). An existing
    // file is never replaced: an output whose name is taken gets "NAME (2).avi" and so on.
    // Read on the controlling thread once the job has ended.
    const std::vector<std::string>& WrittenFiles() const { return m_outputs.Written(); }
    const std::vector<std::string>& PartialFiles() const { return m_outputs.LeftPartial(); }

protected:
    void Run() override;

private:
    // The backup's steps use the worker's card reader, buffers, job list and notifications.
    friend class CardBackup;

    enum class Walk { kNext, kLeave, kFail };
    using RecordingStep = std::function<Walk(JobRecording&)>;

    bool LoadSourceList();
    bool OpenCard();
    bool OrderByCatalogue(std::vector<JobRecording> loaded);
    // The recordings of one group in job-list order, counting the record's skip and take down;
    // kFail as soon as a step fails, kLeave when a step left the walk, else kNext.
    Walk ForGroupRecordings(JobGroup& group, const RecordingStep& step);
    // The same recordings without counting the record down.
    std::vector<JobRecording*> GroupRecordings(const JobGroup& group);
    // The drive text (device node or image path) of the card's drive; empty when unknown.
    std::string DriveText() const;
    // Unmounts the card's file systems so that nothing else writes to it while a job does.
    bool DismountVolume();
    // running := 1, the job forgotten; then UM_JOB_DONE.
    void FinishJob();
    void ResetJob();
    void Post(uint32_t number, int64_t value = 0);
    void SendProgress();
    void ShowMessage(int32_t textId);

    // Reads or writes `count` bytes at a byte address of the card (whole sectors); a failed
    // positioning or transfer closes the card reader.
    bool ReadCard(int64_t address, void* buffer, uint32_t count, const char* seekTrace,
                  const char* readTrace);
    bool WriteCard(int64_t address, const void* buffer, uint32_t count);

    // The jobs, each in a file of its own (the backup's steps in CardBackup).
    bool FATSaveByGroup(std::vector<JobGroup>& groups);
    bool KMLByGroup(std::vector<JobGroup>& groups);
    bool KMLByGpsLog(const JobGroup& group);
    bool RepairByGroup(std::vector<JobGroup>& groups);
    bool RepairRecording(JobRecording& recording);
    bool DeleteByGroup(std::vector<JobGroup>& groups);
    bool UnlockByGroup(std::vector<JobGroup>& groups);
    // Clears the lock flags of every chosen recording that is locked, in the card's lock map.
    bool ClearLocks(std::vector<JobGroup>& groups, const char* job);

    CStoReader m_reader;
    int m_driveNumber = -1;
    std::optional<JobCatalogueSnapshot> m_catalogue;
    int m_splitMode = kSplitNone;
    int64_t m_tableAddress = 0;
    std::vector<uint8_t> m_pSubBlk;       // kSubBlockBytes once allocated
    std::vector<uint8_t> m_readAheadBlk;  // the backup's second chunk buffer, as large
    std::vector<JobRecording> m_fettoplay_vector;
    std::vector<JobGroup> m_groups;
    int32_t m_event = AVI_EVENT_NONE;
    StartFailure m_startFailure = StartFailure::kNone;
    JobOutputNames m_outputs;
};

}  // namespace qrn
