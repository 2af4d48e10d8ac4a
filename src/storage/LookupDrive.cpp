#include "storage/LookupDrive.h"

#include "base/Trace.h"
#include "platform/DriveList.h"
#include "storage/CStoReader.h"
#include "storage/CardLayout.h"

namespace qrn {

int LookupDrive(const std::string& driveText, bool requireLargeCard, int* physicalDrive, int* partition,
                int64_t* totalSectors, bool printNumbers) {
    const auto drive = platform::DriveList::Instance().FindByPath(driveText);
    if (!drive) return -1;
    CStoReader volume;
    if (!volume.OpenVolume(driveText, RawDevice::kGenericRead)) return -1;
    // The whole drive's size, not the volume's.
    CStoReader whole;
    if (!whole.OpenDevice(drive->number, RawDevice::kGenericRead)) return -1;
    const int64_t bytes = whole.DeviceBytes();
    if (bytes < 0) return -1;
    *physicalDrive = drive->number;
    *partition = drive->partitionNumber;
    *totalSectors = bytes / kSectorSize;
    if (printNumbers) TraceFormat("storage", nullptr, 0, "%d %d\n", drive->number, drive->partitionNumber);
    if (requireLargeCard && *totalSectors <= kLargeCardMinSectors) return -8;
    return 0;
}

}  // namespace qrn
