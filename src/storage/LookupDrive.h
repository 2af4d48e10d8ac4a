#pragma once
#include <cstdint>
#include <string>

namespace qrn {

// From a drive text (a device node or card image path of the drive list), the physical
// drive number, the partition number and the total sectors. Returns 0; -1 when the drive
// cannot be found or queried; -8 with requireLargeCard for a card of 2 GiB or less.
// With printNumbers the device and partition numbers are traced as "%d %d\n".
int LookupDrive(const std::string& driveText, bool requireLargeCard, int* physicalDrive, int* partition,
                int64_t* totalSectors, bool printNumbers = false);

}  // namespace qrn
