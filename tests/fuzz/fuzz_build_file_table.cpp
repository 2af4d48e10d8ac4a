// Feeds arbitrary recording partition boot records (and the start of the FAT they point to) to
// the formatter's table builder on a formatted card image, every write kept by the target
// instead of reaching the image, and checks what it would build against the boot record:
//  - it answers the data offset the boot record gives, or 0;
//  - it writes the table, then the card information sector, then at most the FAT, nothing else;
//  - the table lists FileCount() files "PICTnnnnAVI" of 128 MiB from cluster 3 on, 4096
//    clusters each, and is zero after them; the information sector holds "YQ", the partition's
//    sectors and 0x55AA;
//  - the table, its lock map and the information and settings sectors lie inside the root
//    cluster, the first cluster of the data area;
//  - the FAT written lies inside the first FAT; every file's chain runs through its 4096
//    clusters to an end mark, each of them a cluster the partition has, and the chains are as
//    long as the table says the files are; every other FAT entry is left as the card had it.
//
// Input: a control byte (bits 0-1 choose the total sectors passed), 512 bytes XORed onto the
// formatter's boot record, then bytes XORed onto the start of the FAT.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "CardImageBuilder.h"
#include "FuzzCardImage.h"
#include "FuzzCheck.h"
#include "FuzzLengthFlags.h"
#include "base/LittleEndian.h"
#include "maintenance/CDiskSystem.h"
#include "platform/DriveList.h"
#include "storage/BootRecord.h"
#include "storage/CardLayout.h"

namespace {

using namespace qrn;

void Fail(const char* what) {
    fuzz::Fail("fuzz_build_file_table", what);
}

constexpr uint32_t kFirstFileCluster = 3;
constexpr uint32_t kClustersPerFile = 4096;
constexpr uint32_t kEndOfChain = 0x0FFFFFFF;
constexpr std::size_t kFatInputBytes = 4096;
constexpr std::size_t kInputBytes = 1 + kSectorSize + kFatInputBytes;
// What the root cluster must hold: the table, the lock map, the information and settings sectors.
constexpr int64_t kRootClusterUse = kSettingsOffset + kSectorSize;

class KeptWrites : public CDiskSystem {
public:
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> writes;

protected:
    bool WriteAtAddress(int64_t address, const void* data, uint32_t count) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        writes.emplace_back(address, std::vector<uint8_t>(bytes, bytes + count));
        return true;
    }
};

struct Card {
    Card() {
        path = fuzz::FuzzCardImage::TempBase() + "/qrn-fuzz-file-table-" + std::to_string(::getpid());
        fuzz::ScratchFiles().push_back(path);
        if (!recsim::BuildCardImage(path, recsim::CardImageSpec{}).empty()) Fail("cannot lay out a card");
        drive = platform::DriveList::Instance().AddImage(path);
        if (drive < 0) Fail("cannot list the card image");
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || ::pread(fd, boot.data(), kSectorSize, VBR_START_ADDR) != kSectorSize)
            Fail("cannot read the card");
        fatAt = VBR_START_ADDR + int64_t{GetLE16(boot.data() + boot::kReservedSectors)} * kSectorSize;
        fat.resize(kFatInputBytes);
        if (::pread(fd, fat.data(), fat.size(), fatAt) != static_cast<ssize_t>(fat.size()))
            Fail("cannot read the FAT");
        struct stat st {};
        ::fstat(fd, &st);
        sectors = st.st_size / kSectorSize;
    }
    ~Card() { ::unlink(path.c_str()); }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;
    static Card& TheCard() {
        static Card card;
        return card;
    }
    void Put(int64_t at, const uint8_t* bytes, std::size_t count) const {
        if (::pwrite(fd, bytes, count, at) != static_cast<ssize_t>(count)) Fail("cannot write the card");
    }
    std::vector<uint8_t> Get(int64_t at, std::size_t count) const {
        std::vector<uint8_t> bytes(count, 0);
        if (::pread(fd, bytes.data(), count, at) < 0) Fail("cannot read the card");
        return bytes;
    }

    std::string path;
    int drive = -1;
    int fd = -1;
    int64_t sectors = 0;
    std::array<uint8_t, kSectorSize> boot{};  // the formatter's
    int64_t fatAt = 0;
    std::vector<uint8_t> fat;  // the formatter's first bytes of it
};

bool AllZero(const uint8_t* from, const uint8_t* to) {
    return std::all_of(from, to, [](uint8_t b) { return b == 0; });
}

void CheckTable(const std::vector<uint8_t>& table, uint32_t files) {
    if (files == 0 || files >= kFileTableEntries) Fail("the file count is outside the table");
    if (table.size() != ((files - 1) * kDirEntryBytes / kSectorSize + 1) * kSectorSize)
        Fail("the table is not the files' entries in whole sectors");
    for (uint32_t k = 1; k <= files; ++k) {
        const uint8_t* entry = table.data() + (k - 1) * kDirEntryBytes;
        char name[16];
        std::snprintf(name, sizeof name, "PICT%04uAVI", k);
        const uint32_t cluster = kFirstFileCluster + kClustersPerFile * (k - 1);
        if (std::memcmp(entry, name, 11) != 0 || entry[11] != kAttrArchive ||
            (uint32_t{GetLE16(entry + 20)} << 16 | GetLE16(entry + 26)) != cluster ||
            GetLE32(entry + 28) != kRecordingRegionBytes)
            Fail("a table entry is not its file's");
    }
    if (!AllZero(table.data() + files * kDirEntryBytes, table.data() + table.size()))
        Fail("the table holds more than the files' entries");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qrn::fuzz::AllowWholeInputs(argc, argv, kInputBytes);
    Card::TheCard();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Card& card = Card::TheCard();
    std::array<uint8_t, kSectorSize> boot = card.boot;
    for (std::size_t i = 1; i < size && i <= kSectorSize; ++i) boot[i - 1] ^= data[i];
    std::vector<uint8_t> fatStart = card.fat;
    for (std::size_t i = 1 + kSectorSize; i < size; ++i) fatStart[i - 1 - kSectorSize] ^= data[i];
    const int64_t totalChoices[] = {card.sectors, 0, 0x40000 + 0x1000, 0xFFFFFFFF};
    const int64_t totalSectors = totalChoices[data[0] & 3];

    card.Put(VBR_START_ADDR, boot.data(), kSectorSize);
    card.Put(card.fatAt, fatStart.data(), fatStart.size());
    KeptWrites disk;
    if (!disk.OpenDevice(card.drive, RawDevice::kGenericRead)) Fail("cannot open the card");
    const uint32_t dataBytes = disk.BuildFileTable(totalSectors, true);
    disk.CloseDevice();
    // The FAT the builder read, before the image is put back.
    const uint8_t* record = boot.data();
    const uint32_t spc = record[boot::kSectorsPerCluster];
    const uint32_t reserved = GetLE16(record + boot::kReservedSectors);
    const uint32_t fats = record[boot::kNumberOfFats];
    const bool fat32 = ClassifyBootRecord(record, true) == FatKind::Fat32Family;
    const uint32_t fatSize = fat32 ? GetLE32(record + boot::kFatSize32) : GetLE16(record + boot::kFatSize16);
    const int64_t fatAt = VBR_START_ADDR + int64_t{reserved} * kSectorSize;
    const auto& writes = disk.writes;
    std::vector<uint8_t> fatBefore;
    if (writes.size() == 3) fatBefore = card.Get(writes[2].first, writes[2].second.size());
    card.Put(VBR_START_ADDR, card.boot.data(), kSectorSize);
    card.Put(card.fatAt, card.fat.data(), card.fat.size());

    if (dataBytes == 0) return 0;  // nothing was built: writes before a failed step are allowed
    if (dataBytes != (reserved + uint64_t{fats} * fatSize) * kSectorSize)
        Fail("the data offset is not the boot record's");
    if (writes.size() < 2 || writes.size() > 3)
        Fail("the builder wrote other than the table, information and FAT");
    const int64_t tableAt = VBR_START_ADDR + dataBytes;
    if (writes[0].first != tableAt) Fail("the table was written elsewhere");
    CheckTable(writes[0].second, disk.FileCount());
    const std::vector<uint8_t>& info = writes[1].second;
    if (writes[1].first != tableAt + kCardInfoOffset || info.size() != kSectorSize || info[0] != 'Y' ||
        info[1] != 'Q' ||
        GetLE32(&info[2]) != static_cast<uint32_t>(totalSectors - kRecordingPartitionSector) ||
        GetLE16(&info[6]) != 0x55AA || !AllZero(info.data() + 8, info.data() + info.size()))
        Fail("the information sector is not the card's");

    // The root cluster holds the table and the sectors behind it.
    const uint64_t rootSectors = (uint64_t{GetLE16(record + boot::kRootEntries)} * 32 + 511) / 512;
    if (!fat32 || rootSectors != 0 || int64_t{spc} * kSectorSize < kRootClusterUse)
        Fail("the table and its sectors do not fit the root cluster");
    // The files' chains: as long as the table's sizes, on clusters the partition has.
    const uint32_t files = disk.FileCount();
    if (uint64_t{kClustersPerFile} * spc * kSectorSize != kRecordingRegionBytes)
        Fail("the files' chains are not as long as their table entries");
    uint32_t total = GetLE16(record + boot::kTotalSectors16);
    if (total == 0) total = GetLE32(record + boot::kTotalSectors32);
    const uint64_t used = reserved + uint64_t{fats} * fatSize;
    const uint64_t clusters = total > used ? (total - used) / spc : 0;
    const uint64_t lastCluster = kFirstFileCluster + uint64_t{files} * kClustersPerFile - 1;
    if (lastCluster > clusters + 1) Fail("a file's chain runs past the partition's clusters");
    if (writes.size() == 2) return 0;  // the FAT already held the chains
    const auto& [fatWriteAt, fat] = writes[2];
    if (fatWriteAt != fatAt || fat.size() > uint64_t{fatSize} * kSectorSize)
        Fail("the FAT written does not lie inside the first FAT");
    if (fat.size() < (lastCluster + 1) * 4) Fail("the FAT written does not hold every chain");
    for (std::size_t entry = 0; entry < fat.size() / 4; ++entry) {
        const uint32_t value = GetLE32(&fat[entry * 4]);
        if (entry < kFirstFileCluster || entry > lastCluster) {
            if (value != GetLE32(&fatBefore[entry * 4])) Fail("the FAT changed outside the chains");
            continue;
        }
        const bool last = (entry - kFirstFileCluster) % kClustersPerFile == kClustersPerFile - 1;
        if (value != (last ? kEndOfChain : entry + 1))
            Fail("a chain does not run through its file's clusters");
    }
    return 0;
}
