/*
 * Runs long jobs on a recorder card on a worker thread. Start rebuilds the job list from the raw
 * card, except for the KML export of groups, and Run dispatches the stored event to its job,
 * posting UM_JOB_ERROR when that job returns false. To build the list, OpenCard checks the first
 * boot record for the "YQFS" label and finds the data area of the partition at VBR_START_ADDR.
 * LoadSourceList then reads the file table with its lock map and makes one JobRecording for each
 * kept entry whose first sector starts with "RIFF". ReadCard and WriteCard close the reader on any
 * failure, so a later step finds the card closed.
 */
#include "jobs/CSourceBoxCtx.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/LittleEndian.h"
#include "base/Notification.h"
#include "catalogue/YQFileInfo.h"
#include "container/reader/YQAviHeader.h"
#include "container/reader/YQCardAVICodec.h"
#include "jobs/JobsTrace.h"
#include "platform/BlockDevice.h"
#include "platform/DriveList.h"
#include "storage/BootRecord.h"
#include "storage/CardLayout.h"
#include "storage/DirFileEntry.h"

namespace qrn {
namespace {

// Also acts as the filter of events: for an unknown event it returns null, and Run only traces its
// end.
const char* EventTrace(int32_t event) {
    switch (event) {
        case AVI_EVENT_RECORD_BY_GROUP:
            return "CSourceBoxCtx: thread start...AVI_EVENT_RECORD_BY_GROUP\n";
        case AVI_EVENT_DELETE_BY_GROUP:
            return "CSourceBoxCtx: thread start...AVI_EVENT_DELETE_BY_GROUP\n";
        case AVI_EVENT_UNLOCK_BY_GROUP:
            return "CSourceBoxCtx: thread start...AVI_EVENT_UNLOCK_BY_GROUP\n";
        case AVI_EVENT_REPAIR_BY_GROUP:
            return "CSourceBoxCtx: thread start...AVI_EVENT_REPAIR_BY_GROUP\n";
        case AVI_EVENT_KML_BY_GROUP:
            return "CSourceBoxCtx: thread start...AVI_EVENT_KML_BY_GROUP\n";
        case AVI_EVENT_KML_BY_GPSLOG:
            return "CSourceBoxCtx: thread start...AVI_EVENT_KML_BY_GPSLOG\n";
        default:
            return nullptr;
    }
}

// The job-list entry of a kept table entry from its recording's first sector.
JobRecording BuildRecording(const DirFileEntry& tableEntry, int64_t start, const uint8_t* sector) {
    // The entry starts as the table entry's bytes with bytes 1 to 10 zeroed, then takes its size,
    // rate, start time and frame count from the recording's first sector. A frame count of 0 sets
    // the no-frames byte.
    JobRecording r;
    std::memcpy(r.entry.data(), tableEntry.bytes.data(), JobRecording::kEntryBytes);
    std::fill(r.entry.begin() + 1, r.entry.begin() + 11, 0);
    const uint32_t width = GetLE32(sector + YQCardAVICodec::kWidthAddr);
    const uint32_t height = GetLE32(sector + YQCardAVICodec::kHeightAddr);
    const uint32_t frames = GetLE32(sector + YQCardAVICodec::kTotalFramesAddr);
    r.entry[JobRecording::kResolutionOffset] = ResolutionCode(width, height);
    r.entry[JobRecording::kTableSlotOffset] = tableEntry.KeptIndex();
    r.entry[JobRecording::kFpsOffset] = sector[YQCardAVICodec::kRateAddr];
    std::memcpy(&r.entry[JobRecording::kStartTimeOffset], sector + YQCardAVICodec::kStartTimeAddr, 6);
    r.entry[JobRecording::kLockFlagsOffset] = tableEntry.LockFlags();
    r.entry[JobRecording::kNoFramesOffset] = frames == 0 ? 1 : 0;
    r.entry[JobRecording::kHeaderByte321Offset] = sector[YQCardAVICodec::kHeaderByte321Addr];
    r.SetTotalFrames(frames);
    r.slot = tableEntry.KeptIndex();
    r.start = start;
    r.name = tableEntry.DisplayName();
    return r;
}

}  // namespace

CSourceBoxCtx::CSourceBoxCtx(JobNotifier* owner) : CSourceCtx(owner) {}

CSourceBoxCtx::~CSourceBoxCtx() {
    // Never let a job run on after its worker is gone.
    Stop(-1);
    // The reader is closed only after the thread has stopped, so no running job loses its card.
    m_reader.CloseDevice();
}

void CSourceBoxCtx::SetCatalogue(const JobCatalogue* catalogue) {
    if (HasThread()) return;
    m_catalogue.reset();
    if (catalogue != nullptr) m_catalogue = catalogue->Snapshot();
}

void CSourceBoxCtx::SetGroupJob(std::vector<JobGroup> groups, int32_t event) {
    if (HasThread()) return;
    m_groups = std::move(groups);
    m_event = event;
}

bool CSourceBoxCtx::Start() {
    if (HasThread()) Stop(-1);
    m_startFailure = StartFailure::kNone;
    // Cleared here so that WrittenFiles and PartialFiles describe only this job.
    m_outputs.Clear();
    // The list is read afresh for every job: the previous job may have changed the card.
    if (m_event != AVI_EVENT_KML_BY_GROUP && !LoadSourceList()) {
        // A reason OpenCard already set, such as kCardBusy, is kept; any other load failure
        // reports kCardUnusable.
        if (m_startFailure == StartFailure::kNone) m_startFailure = StartFailure::kCardUnusable;
        return false;
    }
    if (!CMyThread::Start()) {
        m_startFailure = StartFailure::kNoThread;
        return false;
    }
    return true;
}

void CSourceBoxCtx::Stop(int timeoutMs) {
    // The flag is cleared before waiting, so a job polling it can end within the timeout.
    SetRunning(false);
    CMyThread::Stop(timeoutMs);
    m_event = AVI_EVENT_NONE;
}

void CSourceBoxCtx::CloseSource() {
    Stop(10000);
    m_reader.CloseDevice();
}

void CSourceBoxCtx::Run() {
    // Taken by reference: the jobs count the stored records' skip and take down, and Groups()
    // shows the result afterwards.
    std::vector<JobGroup>& groups = m_groups;
    const char* trace = EventTrace(m_event);
    if (trace != nullptr) {
        JOBS_TRACE("%s", trace);
        bool done = true;
        switch (m_event) {
            case AVI_EVENT_RECORD_BY_GROUP:
                done = FATSaveByGroup(groups);
                break;
            case AVI_EVENT_DELETE_BY_GROUP:
                done = DeleteByGroup(groups);
                break;
            case AVI_EVENT_UNLOCK_BY_GROUP:
                done = UnlockByGroup(groups);
                break;
            case AVI_EVENT_REPAIR_BY_GROUP:
                done = RepairByGroup(groups);
                break;
            case AVI_EVENT_KML_BY_GROUP:
                done = KMLByGroup(groups);
                break;
            case AVI_EVENT_KML_BY_GPSLOG:
                // The GPS log export uses only the first group; with no group it fails.
                done = groups.empty() ? false : KMLByGpsLog(groups.front());
                break;
        }
        // On success Run posts nothing itself.
        if (!done) Post(UM_JOB_ERROR, kJobFailed);
    }
    JOBS_TRACE("CSourceBoxCtx: thread quit!\n");
}

bool CSourceBoxCtx::OpenCard() {
    // Any earlier open is closed first, so the access mode always matches the current event.
    m_reader.CloseDevice();
    // Only the jobs that write the card open it for writing, and so hold its writer lock.
    const bool writes = m_event == AVI_EVENT_DELETE_BY_GROUP || m_event == AVI_EVENT_UNLOCK_BY_GROUP ||
                        m_event == AVI_EVENT_REPAIR_BY_GROUP;
    if (m_driveNumber < 0 ||
        !m_reader.OpenDevice(m_driveNumber, writes ? RawDevice::kReadWrite : RawDevice::kGenericRead)) {
        JOBS_TRACE("CSourceBoxCtx: cannot open drive %d \n", m_driveNumber);
        // kCardBusy is set only when the platform reports the card as busy. Other open failures
        // leave the reason for Start to fill in.
        if (platform::IsCardBusy(m_reader.LastError())) m_startFailure = StartFailure::kCardBusy;
        return false;
    }
    std::array<uint8_t, kSectorSize> sector{};
    if (!ReadCard(0, sector.data(), kSectorSize, nullptr, nullptr)) return false;
    // Sector 0 may be a master boot record; the first partition's boot record is then sector 1.
    if (GetLE32(sector.data() + boot::kTotalSectors32) == 0 &&
        !ReadCard(kSectorSize, sector.data(), kSectorSize, nullptr, nullptr))
        return false;
    const FatKind firstKind = ClassifyBootRecord(sector.data(), false);
    // The label's offset depends on the boot record's kind, so the kind is found before the label
    // is checked.
    const int labelOffset = firstKind == FatKind::Fat32Family ? boot::kLabel32 : boot::kLabel16;
    if (!HasBootSignature(sector.data()) || !TagIs(sector.data() + labelOffset, "YQFS", 4)) {
        JOBS_TRACE("CSourceBoxCtx: not a recorder card \n");
        m_reader.CloseDevice();
        return false;
    }
    if (!ReadCard(VBR_START_ADDR, sector.data(), kSectorSize, nullptr, nullptr)) return false;
    const FatKind recordingKind = ClassifyBootRecord(sector.data(), true);
    // An offset of 0 marks the partition as unusable: no recognized kind, no boot signature, or a
    // zero data area offset.
    const uint32_t dataOffset = recordingKind == FatKind::None || !HasBootSignature(sector.data())
                                    ? 0
                                    : DataAreaOffset(sector.data(), recordingKind != FatKind::Fat32Family);
    if (dataOffset == 0) {
        JOBS_TRACE("CSourceBoxCtx: the recording partition is unusable \n");
        m_reader.CloseDevice();
        return false;
    }
    // Table entries' extents are resolved relative to this address, and LoadSourceList reads the
    // table from it.
    m_tableAddress = VBR_START_ADDR + dataOffset;
    return true;
}

bool CSourceBoxCtx::LoadSourceList() {
    m_fettoplay_vector.clear();
    // The chunk buffer is allocated once and kept between jobs; it is only reset when its size
    // differs.
    if (m_pSubBlk.size() != kSubBlockBytes) m_pSubBlk.assign(kSubBlockBytes, 0);
    if (!OpenCard()) return false;

    // The table and the lock map after it, in one read.
    std::vector<uint8_t> table(kFileTableBytes + kLockMapBytes);
    if (!ReadCard(m_tableAddress, table.data(), static_cast<uint32_t>(table.size()),
                  "CSourceBoxCtx: SetDevicePointer64 table failed \n",
                  "CSourceBoxCtx: ReadDevice table failed \n"))
        return false;
    std::vector<JobRecording> loaded;
    std::array<uint8_t, kSectorSize> sector{};
    // A negative size means it is unknown, and the past-the-end check below is then skipped.
    const int64_t cardBytes = m_reader.DeviceBytes();
    for (const DirFileEntry& tableEntry : KeptTableEntries(table.data(), table.data() + kLockMapOffset)) {
        const int64_t start = tableEntry.ExtentStart(m_tableAddress);
        if (start < m_tableAddress) continue;  // a cluster below 2 names no region
        // A damaged entry must not keep the job from the card's other recordings: it is passed
        // over, as the catalogue passes over it, and the card stays open for the rest.
        if (cardBytes >= 0 && start + static_cast<int64_t>(kSectorSize) > cardBytes) {
            JOBS_TRACE("CSourceBoxCtx: table entry %d points past the card's end, passed over \n",
                       static_cast<int>(tableEntry.KeptIndex()));
            continue;
        }
        if (!m_reader.SetDevicePointer64(start, RawDevice::kFromStart) ||
            !m_reader.ReadDevice(sector.data(), kSectorSize)) {
            JOBS_TRACE("CSourceBoxCtx: table entry %d cannot be read, passed over \n",
                       static_cast<int>(tableEntry.KeptIndex()));
            continue;
        }
        // A sector without "RIFF" is passed over without a trace.
        if (!TagIs(sector.data(), "RIFF", 4)) continue;
        loaded.push_back(BuildRecording(tableEntry, start, sector.data()));
    }
    // With nothing loaded, Start reports kCardUnusable.
    if (loaded.empty()) {
        JOBS_TRACE("CSourceBoxCtx: no recording on the card \n");
        return false;
    }
    // A catalogue that no longer matches the card fails the whole load rather than falling back to
    // start-time order.
    if (m_catalogue) return OrderByCatalogue(std::move(loaded));
    // The stable sort keeps table order among recordings with equal start times.
    std::stable_sort(loaded.begin(), loaded.end(), [](const JobRecording& a, const JobRecording& b) {
        return RecorderTimeToSeconds(&a.entry[JobRecording::kStartTimeOffset]) <
               RecorderTimeToSeconds(&b.entry[JobRecording::kStartTimeOffset]);
    });
    m_fettoplay_vector = std::move(loaded);
    return true;
}

bool CSourceBoxCtx::OrderByCatalogue(std::vector<JobRecording> loaded) {
    // Position i of the job list is catalogue recording i, so that a group's skip and take
    // name the recordings the group list shows.
    std::vector<JobRecording> ordered;
    const int32_t count = m_catalogue->RecordingCount();
    // Each catalogue recording must be found on the card by its table slot. Loaded recordings that
    // the catalogue does not name are dropped. If two share a slot, the first found is used.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t slot = m_catalogue->TableSlot(i);
        const auto found = std::find_if(loaded.begin(), loaded.end(),
                                        [slot](const JobRecording& r) { return r.slot == slot; });
        if (found == loaded.end()) {
            // The card changed since the catalogue was read: positions would name other recordings.
            JOBS_TRACE("CSourceBoxCtx: catalogue recording %d (slot %d) is not on the card \n", i, slot);
            return false;
        }
        ordered.push_back(*found);
    }
    // An empty catalogue fails the load, just as a card with no recording does.
    if (ordered.empty()) return false;
    m_fettoplay_vector = std::move(ordered);
    return true;
}

CSourceBoxCtx::Walk CSourceBoxCtx::ForGroupRecordings(JobGroup& group, const RecordingStep& step) {
    // A skip and take of both 0 means only the job list's first recording.
    const bool onlyOne = group.skip == 0 && group.take == 0;
    for (JobRecording& recording : m_fettoplay_vector) {
        JOBS_TRACE("CSourceBoxCtx: record thread start...\n");
        if (onlyOne) {
            JOBS_TRACE("CSourceBoxCtx record only one file");
            return step(recording);
        }
        // The counts are taken down on the stored record. For example, skip 2 and take 3 step
        // recordings 2, 3 and 4, and the record ends with skip 0 and take 0.
        if (group.skip > 0) {
            --group.skip;
            continue;
        }
        // Once take is used up, the walk ends with kNext, even if recordings remain.
        if (group.take < 1) break;
        --group.take;
        const Walk result = step(recording);
        if (result != Walk::kNext) return result;
    }
    return Walk::kNext;
}

std::vector<JobRecording*> CSourceBoxCtx::GroupRecordings(const JobGroup& group) {
    std::vector<JobRecording*> chosen;
    const std::size_t count = m_fettoplay_vector.size();
    if (group.skip == 0 && group.take == 0) {
        if (count > 0) chosen.push_back(&m_fettoplay_vector.front());
        return chosen;
    }
    // Negative counts count as 0. For example, skip 2 and take 3 over four recordings choose
    // indices 2 and 3. The pointers stay valid until the job list is rebuilt.
    const std::size_t first = static_cast<std::size_t>(std::max(group.skip, 0));
    const std::size_t take = static_cast<std::size_t>(std::max(group.take, 0));
    for (std::size_t i = first; i < count && i - first < take; ++i) chosen.push_back(&m_fettoplay_vector[i]);
    return chosen;
}

bool CSourceBoxCtx::DismountVolume() {
    const auto drive = platform::DriveList::Instance().Find(m_driveNumber);
    if (!drive) {
        JOBS_TRACE("fileHandle == INVALID_HANDLE_VALUE\n");
        return false;
    }
    // Only a device drive is unmounted; other drive kinds return true without change.
    if (drive->kind == platform::DriveKind::Device) platform::UnmountDrive(drive->path);
    return true;
}

std::string CSourceBoxCtx::DriveText() const {
    const auto drive = platform::DriveList::Instance().Find(m_driveNumber);
    return drive ? drive->path : std::string();
}

void CSourceBoxCtx::ResetJob() {
    SetRunning(true);
    m_event = AVI_EVENT_NONE;
}

void CSourceBoxCtx::FinishJob() {
    ResetJob();
    Post(UM_JOB_DONE);
}

void CSourceBoxCtx::Post(uint32_t number, int64_t value) {
    // With no owner, events, progress and messages go nowhere.
    if (m_owner != nullptr) m_owner->PostJobEvent(number, value);
}

void CSourceBoxCtx::SendProgress() {
    if (m_owner != nullptr) m_owner->SendJobEvent(UM_JOB_PROGRESS, 0);
}

void CSourceBoxCtx::ShowMessage(int32_t textId) {
    if (m_owner != nullptr) m_owner->ShowJobMessage(textId);
}

bool CSourceBoxCtx::ReadCard(int64_t address, void* buffer, uint32_t count, const char* seekTrace,
                             const char* readTrace) {
    // Callers may pass null traces to stay silent. Because the reader is closed on either failure,
    // callers only need to return false.
    if (!m_reader.SetDevicePointer64(address, RawDevice::kFromStart)) {
        if (seekTrace != nullptr) JOBS_TRACE("%s", seekTrace);
        m_reader.CloseDevice();
        return false;
    }
    if (!m_reader.ReadDevice(buffer, count)) {
        if (readTrace != nullptr) JOBS_TRACE("%s", readTrace);
        m_reader.CloseDevice();
        return false;
    }
    return true;
}

bool CSourceBoxCtx::WriteCard(int64_t address, const void* buffer, uint32_t count) {
    // Every write failure is traced with its size and address, and it closes the reader like a
    // failed read.
    if (!m_reader.SetDevicePointer64(address, RawDevice::kFromStart) ||
        !m_reader.WriteDevice(buffer, count)) {
        JOBS_TRACE("CSourceBoxCtx: write of %u bytes at 0x%llx failed \n", count,
                   static_cast<unsigned long long>(address));
        m_reader.CloseDevice();
        return false;
    }
    return true;
}

}  // namespace qrn
