#include "storage/LookupDrive.h"

#include "platform/BlockDevice.h"
#include "platform/DriveList.h"
#include "storage/CardLayout.h"
#include "storage/StorageTrace.h"

namespace qrn {

int LookupDrive(const std::string& driveText, bool requireLargeCard, int* physicalDrive, int* partition,
                int64_t* totalSectors, bool printNumbers) {
    const auto drive = platform::DriveList::Instance().FindByPath(driveText);
    if (!drive) return -1;
    // The size is taken without opening the drive, so that a drive this process may not
    // open is still found: the open that follows reports the missing right.
    uint64_t bytes = 0;
    if (!platform::QueryNodeBytes(drive->path, &bytes)) return -1;
    *physicalDrive = drive->number;
    *partition = drive->partitionNumber;
    *totalSectors = static_cast<int64_t>(bytes / kSectorSize);
    if (printNumbers) STORAGE_TRACE("%d %d\n", drive->number, drive->partitionNumber);
    if (requireLargeCard && *totalSectors <= kLargeCardMinSectors) return -8;
    return 0;
}

}  // namespace qrn
