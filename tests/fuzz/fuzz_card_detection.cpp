// Feeds arbitrary first sectors, recording boot records, tables and lock maps to the card
// detection and the table loader, then opens and reads every recording found; the jobs' list
// loader and the formatter's table builder read the same card.
//
// Input: one control byte, then sector 0, sector 1, the recording boot record (written at
// 0x8000000), the lock map and the table (both written where the boot record puts the
// table: lock map at +0x2000). A short input leaves the rest of each region as it was before
// the input is applied.
//   control bits 0-2  image length: whole, cut after the lock map, inside the lock map,
//                     inside the table, after the recording boot record, inside it, inside
//                     sector 1, inside sector 0
//   control bit 3     the regions start from a card laid out by the formatter and the input
//                     bytes are XORed onto them (else they start zeroed and the input bytes
//                     replace them), so that a run from an empty corpus starts from cards
//                     that attach
//   control bit 4     with bit 3: sector 0 starts as a bare master boot record and sector 1
//                     as the formatter's first boot record
//   control bit 5     the bytes after the control byte are patches instead: a 16-bit offset
//                     into the regions taken one after another, a length byte, then that
//                     many bytes; short inputs then reach the table and the lock map too
//
// Beyond "no crash, no leak", the results are checked against the image: the table address,
// which entries are kept and which lock pair each gets, which entry a name opens, every
// byte a card file read returns, that a read fails only where the image ends, and that two
// small reads inside one sector cost one device read.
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
#include <vector>

#include "CardImageBuilder.h"
#include "FuzzLengthFlags.h"
#include "base/LittleEndian.h"
#include "jobs/CSourceBoxCtx.h"
#include "jobs/JobGroup.h"
#include "jobs/JobRecording.h"
#include "maintenance/CDiskSystem.h"
#include "platform/DriveList.h"
#include "storage/BootRecord.h"
#include "storage/CardLayout.h"
#include "storage/DirFileEntry.h"
#include "storage/QDiskFileIO.h"
#include "storage/QDiskSystem.h"

namespace {

using namespace qrn;

constexpr std::size_t kSector0At = 1;
constexpr std::size_t kSector1At = kSector0At + kSectorSize;
constexpr std::size_t kRecordingBootAt = kSector1At + kSectorSize;
constexpr std::size_t kLockMapAt = kRecordingBootAt + kSectorSize;
constexpr std::size_t kTableAt = kLockMapAt + kLockMapBytes;
constexpr std::size_t kInputBytes = kTableAt + kFileTableBytes;

constexpr int64_t kDefaultImageBytes = VBR_START_ADDR + 8 * 1024 * 1024;

struct Regions {
    std::array<uint8_t, kSectorSize> sector0{};
    std::array<uint8_t, kSectorSize> sector1{};
    std::array<uint8_t, kSectorSize> recordingBoot{};
    std::array<uint8_t, kLockMapBytes> lockMap{};
    std::array<uint8_t, kFileTableBytes> table{};
};

// The card image's path once it exists; a failed check removes it (each input rebuilds it).
std::string g_imagePath;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_card_detection: %s\n", what);
    if (!g_imagePath.empty()) ::unlink(g_imagePath.c_str());
    std::abort();
}

// The card image lives in memory (tmpfs) where the system has it: a card image on a disk file
// system costs a journal update for every resize, which held the target to about 150 inputs a
// second. It stays a regular file, opened by path like any listed image.
std::string TempBase() {
    const char* base = std::getenv("QRN_FUZZ_IMAGE_DIR");
    if (base != nullptr && *base != '\0') return base;
    struct stat folder {};
    if (::stat("/dev/shm", &folder) == 0 && S_ISDIR(folder.st_mode) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

// The process's card image and the formatter's regions, made once.
struct Scratch {
    Scratch() {
        std::string pattern = TempBase() + "/qrn-fuzz-card-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = ::mkstemp(name.data());
        if (fd < 0) Fail("cannot make the card image");
        path = name.data();
        g_imagePath = path;
        // The image file must exist and be a regular file before it can be listed.
        drive = platform::DriveList::Instance().AddImage(path);
        if (drive < 0) Fail("cannot list the card image");
        MakeFormattedRegions();
    }
    ~Scratch() {
        if (fd >= 0) ::close(fd);
        ::unlink(path.c_str());
    }

    void MakeFormattedRegions() {
        recsim::CardImageSpec spec;
        spec.recordings = 3;
        // Small recordings: only the layout is taken, and painting full-size frames would
        // take seconds of every short run.
        spec.recording.width = 160;
        spec.recording.height = 96;
        spec.recording.fps = 4;
        spec.recording.seconds = 1;
        spec.lockPairs = {{1, {0x00, 0x02}}, {2, {0x07, 0x08}}};
        const std::string formatted = path + "-formatted";
        if (!recsim::BuildCardImage(formatted, spec).empty()) Fail("cannot lay out a card");
        const int in = ::open(formatted.c_str(), O_RDONLY | O_CLOEXEC);
        bool ok =
            in >= 0 && ::pread(in, formattedRegions.sector0.data(), kSectorSize, 0) == kSectorSize &&
            ::pread(in, formattedRegions.sector1.data(), kSectorSize, kSectorSize) == kSectorSize &&
            ::pread(in, formattedRegions.recordingBoot.data(), kSectorSize, VBR_START_ADDR) == kSectorSize;
        const uint8_t* boot = formattedRegions.recordingBoot.data();
        const int64_t table = VBR_START_ADDR + (GetLE16(boot + boot::kReservedSectors) +
                                                static_cast<int64_t>(boot[boot::kNumberOfFats]) *
                                                    GetLE32(boot + boot::kFatSize32)) *
                                                   kSectorSize;
        ok = ok && ::pread(in, formattedRegions.table.data(), kFileTableBytes, table) == kFileTableBytes &&
             ::pread(in, formattedRegions.lockMap.data(), kLockMapBytes, table + kLockMapOffset) ==
                 kLockMapBytes;
        if (in >= 0) ::close(in);
        ::unlink(formatted.c_str());
        if (!ok) Fail("cannot read the laid-out card");
    }

    // Makes the image `imageBytes` long and all zero. Only the ranges the last input wrote
    // are cleared, instead of emptying and regrowing the whole file.
    void Reset(int64_t imageBytes) {
        static const std::array<uint8_t, kFileTableBytes> zeros{};
        for (const auto& [address, length] : written) {
            const int64_t count = std::min<int64_t>(length, currentBytes - address);
            if (count > 0 && ::pwrite(fd, zeros.data(), static_cast<std::size_t>(count), address) != count)
                Fail("cannot clear the card image");
        }
        written.clear();
        if (imageBytes != currentBytes && ::ftruncate(fd, imageBytes) != 0)
            Fail("cannot size the card image");
        currentBytes = imageBytes;
    }

    int fd = -1;
    int drive = -1;
    std::string path;
    Regions formattedRegions;
    int64_t currentBytes = 0;
    std::vector<std::pair<int64_t, std::size_t>> written;  // address, length
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

constexpr std::size_t kLayoutBytes = kInputBytes - 1;

// Byte `at` of the regions taken one after another in input order.
uint8_t& LayoutByte(Regions& regions, std::size_t at) {
    if (at < kSector1At - 1) return regions.sector0[at];
    if (at < kRecordingBootAt - 1) return regions.sector1[at - (kSector1At - 1)];
    if (at < kLockMapAt - 1) return regions.recordingBoot[at - (kRecordingBootAt - 1)];
    if (at < kTableAt - 1) return regions.lockMap[at - (kLockMapAt - 1)];
    return regions.table[at - (kTableAt - 1)];
}

void Mix(uint8_t& byte, uint8_t input, bool xorOnto) {
    byte = xorOnto ? byte ^ input : input;
}

void ApplyInput(Regions& regions, const uint8_t* data, std::size_t size, bool patches, bool xorOnto) {
    if (!patches) {
        for (std::size_t i = 1; i < size && i <= kLayoutBytes; ++i)
            Mix(LayoutByte(regions, i - 1), data[i], xorOnto);
        return;
    }
    std::size_t at = 1;
    while (at + 3 <= size) {
        const std::size_t offset = GetLE16(data + at) % kLayoutBytes;
        const std::size_t length = data[at + 2];
        at += 3;
        for (std::size_t k = 0; k < length && at < size; ++k, ++at)
            Mix(LayoutByte(regions, (offset + k) % kLayoutBytes), data[at], xorOnto);
    }
}

// Where the loader will look for the table, or -1 when the boot record gives no usable
// data offset (the loader then fails before reading it).
int64_t TableAddressOf(const uint8_t* boot) {
    const FatKind kind = ClassifyBootRecord(boot, true);
    if (kind == FatKind::None || GetLE16(boot + boot::kBytesPerSector) != kSectorSize) return -1;
    const bool small = kind != FatKind::Fat32Family;
    const uint64_t fatSize = small ? GetLE16(boot + boot::kFatSize16) : GetLE32(boot + boot::kFatSize32);
    if (!small && fatSize > boot::kMaxFatSize32) return -1;
    const uint64_t bytes =
        (GetLE16(boot + boot::kReservedSectors) + boot[boot::kNumberOfFats] * fatSize) * kSectorSize;
    if (bytes == 0 || bytes > 0xFFFFFFFFull) return -1;
    return VBR_START_ADDR + static_cast<int64_t>(bytes);
}

int64_t ImageBytes(int choice, int64_t table) {
    const int64_t afterBoot = VBR_START_ADDR + kSectorSize;
    const int64_t afterLockMap = table < 0 ? afterBoot : table + kLockMapOffset + kLockMapBytes;
    switch (choice) {
        case 0:
            return std::max(kDefaultImageBytes, afterLockMap);
        case 1:
            return afterLockMap;
        case 2:
            return table < 0 ? afterBoot : table + kLockMapOffset + kLockMapBytes / 2;
        case 3:
            return table < 0 ? afterBoot : table + kFileTableBytes / 2;
        case 4:
            return afterBoot;
        case 5:
            return VBR_START_ADDR + 100;
        case 6:
            return kSectorSize + 188;
        default:
            return 100;
    }
}

void WriteClipped(Scratch& scratch, int64_t imageBytes, int64_t address, const uint8_t* data,
                  std::size_t size) {
    if (address >= imageBytes) return;
    const std::size_t count = static_cast<std::size_t>(std::min<int64_t>(size, imageBytes - address));
    if (::pwrite(scratch.fd, data, count, address) != static_cast<ssize_t>(count))
        Fail("cannot write the card image");
    scratch.written.emplace_back(address, count);
}

// The entries the loader must keep, in table order: archive entries that are neither
// directories nor have bit 0x80.
std::vector<const uint8_t*> ExpectedKept(const std::array<uint8_t, kFileTableBytes>& table) {
    std::vector<const uint8_t*> kept;
    for (uint32_t slot = 0; slot < kFileTableEntries; ++slot) {
        const uint8_t* raw = table.data() + slot * kDirEntryBytes;
        const uint8_t attribute = raw[11];
        if ((attribute & (kAttrDirectory | kAttrReservedHigh)) == 0 && (attribute & kAttrArchive) != 0)
            kept.push_back(raw);
    }
    return kept;
}

struct ReadCase {
    int64_t position;
    uint32_t length;
};

void CheckRead(QDiskFileIO& file, int fd, int64_t imageBytes, const ReadCase& read) {
    std::array<uint8_t, 1536> buffer{};
    std::array<uint8_t, 1536> expected{};
    const int32_t position = static_cast<int32_t>(read.position);
    file.Seek(position, 0);
    const uint32_t got = file.Read(buffer.data(), read.length);
    if (got != 0 && got != read.length) Fail("a read returned neither 0 nor its length");
    const int64_t absolute = file.Base() + position;
    if (absolute < 0) {
        if (got != 0 && read.length > 0) Fail("a read before the device's start succeeded");
        return;
    }
    if (got == 0 && read.length > 0) {
        // Only a read that runs past the image's end may fail.
        const int64_t sector = absolute - absolute % kSectorSize;
        const int64_t span =
            (absolute % kSectorSize + read.length + kSectorSize - 1) / kSectorSize * kSectorSize;
        if (sector + span <= imageBytes) Fail("a read inside the image failed");
        if (file.Tell(0) != static_cast<uint32_t>(position)) Fail("a failed read moved the position");
        return;
    }
    if (got == 0) return;
    if (::pread(fd, expected.data(), got, absolute) != static_cast<ssize_t>(got))
        Fail("a read past the image succeeded");
    if (std::memcmp(buffer.data(), expected.data(), got) != 0)
        Fail("a read returned other bytes than the image holds");
    if (file.Tell(0) != static_cast<uint32_t>(static_cast<int64_t>(position) + got))
        Fail("a read left a wrong position");
}

void ReadRecording(QDiskFileIO& file, int fd, int64_t imageBytes) {
    // Two small reads inside one sector: the second comes from the cache.
    file.Seek(0, 0);
    std::array<uint8_t, 16> head{};
    const uint64_t before = file.DeviceReadCount();
    if (file.Read(head.data(), head.size()) == head.size()) {
        if (file.Read(head.data(), head.size()) != head.size()) Fail("a cached read failed");
        if (file.DeviceReadCount() != before + 1)
            Fail("two reads in one sector cost more than one device read");
    }
    const int64_t size = file.Size();
    const ReadCase reads[] = {
        {0, 16}, {16, 16}, {510, 10}, {512, 512}, {1000, 1024}, {0, 0}, {size - 16, 16}, {size / 2 + 3, 7},
    };
    for (const ReadCase& read : reads) CheckRead(file, fd, imageBytes, read);
    // Positions the card's own fields can produce (a size near 4 GiB taken as a signed seek)
    // reach the device's start and the bytes just before it.
    if (file.Base() <= INT32_MAX - 600) {
        const ReadCase edges[] = {{-file.Base(), 16}, {-file.Base() - 16, 16}, {-file.Base() - 600, 16}};
        for (const ReadCase& read : edges) CheckRead(file, fd, imageBytes, read);
    }
}

// The jobs' list loader and the formatter's table builder read the same boot record and
// table on their own; where they accept the card they must find the table where the loader
// does, and the job list may only name kept entries whose region begins a recording.
void CheckOtherTableReaders(const Scratch& scratch, const Regions& regions, int64_t table,
                            int64_t imageBytes) {
    CDiskSystem maintenance;
    if (!maintenance.OpenDevice(scratch.drive, RawDevice::kGenericRead)) Fail("cannot open the card image");
    const uint32_t dataBytes = maintenance.BuildFileTable(0, false);
    if (dataBytes != 0 && VBR_START_ADDR + static_cast<int64_t>(dataBytes) != table)
        Fail("the table builder finds the table elsewhere");
    maintenance.CloseDevice();

    // One job object for the process: each one makes and zeroes its large transfer buffer once.
    static CSourceBoxCtx job(nullptr);
    job.SetCardDrive(scratch.drive);
    job.SetGroupJob({}, AVI_EVENT_NONE);
    if (!job.Start()) {
        job.CloseSource();
        return;
    }
    if (table < 0 || job.TableAddress() != table) Fail("the job list is read from another table");
    if (table + kLockMapOffset + kLockMapBytes > imageBytes) Fail("a job list was made from a cut table");
    const std::vector<const uint8_t*> kept = ExpectedKept(regions.table);
    std::vector<bool> named(kept.size(), false);
    for (const JobRecording& recording : job.Recordings()) {
        const auto slot = static_cast<std::size_t>(recording.slot);
        if (recording.slot < 0 || slot >= kept.size() || named[slot])
            Fail("the job list names a slot twice or none");
        named[slot] = true;
        if (recording.entry[0] != kept[slot][0] || recording.LockFlags() != regions.lockMap[2 * slot + 1] ||
            recording.entry[JobRecording::kTableSlotOffset] != slot || recording.name.empty())
            Fail("a job list entry differs from its table slot and lock pair");
        std::array<char, 4> head{};
        if (recording.start < table || ::pread(scratch.fd, head.data(), head.size(), recording.start) != 4 ||
            std::memcmp(head.data(), "RIFF", 4) != 0)
            Fail("the job list names a region that does not begin a recording");
    }
    job.CloseSource();
}

}  // namespace

// Lets the fuzzer use the whole layout from the first input: libFuzzer otherwise caps inputs
// at 4096 bytes and lengthens them only slowly, which in a short run never reaches the
// recording boot record, the lock map or the table. Flags given on the command line win.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qrn::fuzz::AllowWholeInputs(argc, argv, kInputBytes);
    TheScratch();  // the image and the formatter's regions are made before the first input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Scratch& scratch = TheScratch();
    const uint8_t control = size > 0 ? data[0] : 0;
    const bool formatted = (control & 0x08) != 0;

    Regions regions;
    if (formatted) {
        regions = scratch.formattedRegions;
        if ((control & 0x10) != 0) {
            regions.sector1 = regions.sector0;
            regions.sector0.fill(0);
            PutLE16(regions.sector0.data() + boot::kSignature, boot::kSignatureValue);
        }
    }
    ApplyInput(regions, data, size, (control & 0x20) != 0, formatted);

    const int64_t table = TableAddressOf(regions.recordingBoot.data());
    const int64_t imageBytes = ImageBytes(control & 0x07, table);
    const int fd = scratch.fd;
    scratch.Reset(imageBytes);
    WriteClipped(scratch, imageBytes, 0, regions.sector0.data(), kSectorSize);
    WriteClipped(scratch, imageBytes, kSectorSize, regions.sector1.data(), kSectorSize);
    WriteClipped(scratch, imageBytes, VBR_START_ADDR, regions.recordingBoot.data(), kSectorSize);
    if (table >= 0) {
        WriteClipped(scratch, imageBytes, table, regions.table.data(), kFileTableBytes);
        WriteClipped(scratch, imageBytes, table + kLockMapOffset, regions.lockMap.data(), kLockMapBytes);
    }

    CheckOtherTableReaders(scratch, regions, table, imageBytes);

    QDiskSystem system;
    if (system.Init(scratch.path) != 0) {
        system.CloseAll();
        return 0;
    }
    if (system.TableAddress() != table) Fail("the table is read from another address");

    const std::vector<DirFileEntry> entries = system.GetFileEntries();
    const std::vector<const uint8_t*> kept = ExpectedKept(regions.table);
    if (entries.size() != kept.size()) Fail("another number of entries was kept");
    const bool lockMapRead = table + kLockMapOffset + kLockMapBytes <= imageBytes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DirFileEntry& entry = entries[i];
        const uint8_t lockByte = lockMapRead ? regions.lockMap[2 * i] : 0;
        const uint8_t lockFlags = lockMapRead ? regions.lockMap[2 * i + 1] : 0;
        // Bytes 11, 12, 24 and 25 carry the lock flags, the index and the lock byte; the rest
        // is the slot's.
        const uint8_t* raw = kept[i];
        const uint8_t* own = entry.bytes.data();
        if (std::memcmp(own, raw, 11) != 0 || std::memcmp(own + 13, raw + 13, 11) != 0 ||
            std::memcmp(own + 26, raw + 26, 6) != 0 || entry.KeptIndex() != i ||
            entry.LockByte0() != lockByte || entry.LockFlags() != lockFlags)
            Fail("an entry differs from its table slot and lock pair");
    }

    for (const DirFileEntry& entry : entries) {
        const std::string name = entry.CatalogueName();
        // The first entry whose catalogue name agrees in 8 characters is the one opened.
        const DirFileEntry* first = nullptr;
        for (const DirFileEntry& other : entries) {
            if (std::strncmp(other.CatalogueName().c_str(), name.c_str(), 8) == 0) {
                first = &other;
                break;
            }
        }
        QDiskFileIO file(&system);
        if (file.Open(name, "r") == nullptr) Fail("a listed entry does not open");
        if (first == nullptr || file.Base() != first->ExtentStart(table) || file.Size() != first->FileSize())
            Fail("a name opened another entry than the first that matches it");
        ReadRecording(file, fd, imageBytes);
        file.Close();
    }
    system.CloseAll();
    return 0;
}
