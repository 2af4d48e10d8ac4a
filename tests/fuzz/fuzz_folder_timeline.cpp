// Feeds a folder of damaged recording files to the folder probe, and arbitrary catalogue
// entries to the timeline, and checks the results against the input:
//  - the catalogue lists only files of the folder, each once, and each entry holds the info
//    bytes of its file's own header chunk as the in-memory reader finds them (size, lock and
//    key fields aside, which a file does not carry); a file without a whole header is never
//    listed;
//  - the timeline keeps every entry in catalogue order with its frames, flags and key; its
//    groups cover it in runs; a group's recordings share key and lock state and only its
//    first may be damaged; a recording that opens a group starts it at its own start, the
//    others follow on the line without going back; positions and grid labels agree with the
//    groups, and indexes out of range give nothing.
//
// Input: one control byte. Bit 0 clear: the rest is catalogue entries, 32 info bytes each.
// Bit 0 set: up to three files (bits 1-2) made from a small recording with a header chunk;
// bit 3 XORs the input onto the files' header chunks only (else onto the whole files, one
// third of the input each).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "AviTestFiles.h"
#include "FuzzCheck.h"
#include "FuzzLengthFlags.h"
#include "MemoryFileIO.h"
#include "catalogue/RecordingCatalogue.h"
#include "catalogue/Timeline.h"
#include "catalogue/YQFileInfo.h"
#include "container/reader/YQAVICodec.h"

namespace {

using namespace qrn;
using Bytes = std::vector<uint8_t>;

void Fail(const char* what) {
    fuzz::Fail("fuzz_folder_timeline", what);
}

constexpr std::size_t kHeaderBytes = YQFileInfo::kHeaderInfoOffset + YQFileInfo::kInfoBytes;

Bytes RecordingHeader(uint8_t minute) {
    Bytes header(kHeaderBytes, 0);
    std::memcpy(header.data(), "0040", 4);
    uint8_t* info = header.data() + YQFileInfo::kHeaderInfoOffset;
    info[YQFileInfo::kFpsOffset] = 4;
    const uint8_t start[6] = {26, 12, 1, 8, minute, 0};
    std::memcpy(info + YQFileInfo::kStartTimeOffset, start, sizeof start);
    info[YQFileInfo::kTotalFramesOffset] = 4;
    return header;
}

const Bytes& FileTemplate(int which) {
    static const std::array<Bytes, 3> files = [] {
        std::array<Bytes, 3> made;
        for (int i = 0; i < 3; ++i) {
            test::AviSpec spec;
            spec.fps = 4;
            spec.width = 16;
            spec.height = 8;
            spec.movie = test::Interleaved(4, 1, 20, 24, 3);
            spec.trailing = {{"yqh1", RecordingHeader(static_cast<uint8_t>(i))}};
            made[static_cast<std::size_t>(i)] = test::BuildAvi(spec);
        }
        return made;
    }();
    return files[static_cast<std::size_t>(which)];
}

// The folder lives in memory (tmpfs) where the system has it; removed at exit.
struct ScratchFolder {
    ScratchFolder() {
        struct stat shm {};
        const char* base = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/qrn-fuzz-folder-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) Fail("cannot make the folder");
        path = name.data();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

const std::string& Folder() {
    static const ScratchFolder folder;
    return folder.path;
}

void CheckTimeline(const std::vector<YQFileInfo>& catalogue) {
    Timeline timeline;
    const bool built = timeline.Build(catalogue);
    const auto& entries = timeline.Entries();
    const auto& groups = timeline.Groups();
    if (built != !catalogue.empty() || entries.size() != catalogue.size())
        Fail("the timeline does not hold one entry per catalogue entry");
    if (!built && !groups.empty()) Fail("an empty timeline has groups");
    int32_t covered = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].first != covered || groups[g].count < 1)
            Fail("the groups do not cover the timeline in runs");
        covered += groups[g].count;
    }
    if (covered != static_cast<int32_t>(entries.size())) Fail("the groups do not cover the timeline");

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TimelineEntry& entry = entries[i];
        const YQFileInfo& info = catalogue[i];
        if (entry.frames != info.TotalFrames() || entry.lockFlags != info.LockFlags() ||
            entry.groupKey != static_cast<uint8_t>(info.GroupKey()) || entry.sizeMiB != info.SizeMiB() ||
            entry.resolution != info.ResolutionCode())
            Fail("a timeline entry does not carry its catalogue entry's values");
        if (entry.group < 0 || entry.group >= static_cast<int32_t>(groups.size()))
            Fail("an entry's group is out of range");
        const GroupRow& row = groups[static_cast<std::size_t>(entry.group)];
        const auto index = static_cast<int32_t>(i);
        if (index < row.first || index >= row.first + row.count) Fail("an entry lies outside its group");
        const bool opens = index == row.first;
        if (entry.groupStartMarker != (opens && i > 0 ? index : 0)) Fail("a group start marker is wrong");
        if (timeline.PositionInGroup(index) != index - row.first + 1) Fail("a position in a group is wrong");
        const std::string label =
            "G" + std::to_string(entry.group + 1) + "-" + std::to_string(index - row.first + 1);
        if (timeline.GridLabel(index) != label) Fail("a grid label is wrong");
        if (opens) {
            if (entry.shownStart != entry.start)
                Fail("a group does not start at its first recording's start");
        } else {
            const TimelineEntry& previous = entries[i - 1];
            if (entry.groupKey != previous.groupKey || entry.Locked() != previous.Locked() || entry.Damaged())
                Fail("a group mixes keys, lock states or holds a damaged recording after its first");
            if (entry.shownStart < previous.shownEnd) Fail("a recording goes back on its group's line");
        }
        if (entry.shownEnd < entry.shownStart) Fail("a recording ends on the line before it starts");
        timeline.GridTimeText(index);
    }
    const int32_t outside[] = {-1, static_cast<int32_t>(entries.size()), INT32_MIN, INT32_MAX};
    for (const int32_t index : outside)
        if (timeline.PositionInGroup(index) != 0 || !timeline.GridLabel(index).empty() ||
            !timeline.GridTimeText(index).empty())
            Fail("an index out of range gave a position or a text");
}

void CheckFolder(const uint8_t* body, std::size_t size, uint8_t control) {
    const int files = 1 + (control >> 1 & 3) % 3;
    const bool headersOnly = (control & 0x08) != 0;
    const std::size_t share = size / static_cast<std::size_t>(files);
    std::vector<Bytes> contents;
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
        std::filesystem::remove(entry.path());
    for (int f = 0; f < files; ++f) {
        Bytes file = FileTemplate(f);
        const uint8_t* part = body + static_cast<std::size_t>(f) * share;
        const std::size_t at = headersOnly ? file.size() - kHeaderBytes : 0;
        for (std::size_t i = 0; i < share && at + i < file.size(); ++i) file[at + i] ^= part[i];
        // A file cut inside its header chunk when the first input byte says so.
        if (!headersOnly && share > 0 && part[0] == 0xFF) file.resize(file.size() - 20);
        const std::string path = Folder() + "/" + static_cast<char>('a' + f) + ".avi";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        paths.insert(path);
        contents.push_back(std::move(file));
    }

    RecordingCatalogue catalogue;
    catalogue.SetSourceKind(RecordingCatalogue::kSourceFiles);
    const int32_t count = catalogue.LoadFileList(Folder());
    const auto& entries = catalogue.Entries();
    if (count != static_cast<int32_t>(entries.size()) || entries.size() > paths.size())
        Fail("the catalogue lists more than the folder holds");
    std::set<std::string> listed;
    for (const YQFileInfo& entry : entries) {
        if (!paths.contains(entry.file.path) || !listed.insert(entry.file.path).second)
            Fail("the catalogue lists a file twice or one not in the folder");
        const auto f = static_cast<std::size_t>(entry.file.path[Folder().size() + 1] - 'a');
        fuzz::MemoryFileIO io(contents[f]);
        io.Open("memory", "rb");
        const auto header = YQAVICodec::FindTrailingChunk(io, "yqh1");
        if (!header || header->size() < kHeaderBytes) Fail("a file without a whole header was listed");
        YQFileInfo expected = YQFileInfo::FromHeader(header->data(), entry.file);
        expected.SetSizeMiB(entry.SizeMiB());
        expected.SetLockFlags(0);
        expected.SetGroupKey(0);
        if (expected.info != entry.info) Fail("a catalogue entry holds other info than its file's header");
    }
    CheckTimeline(entries);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qrn::fuzz::AllowWholeInputs(argc, argv, 1 + 3 * FileTemplate(0).size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    if ((control & 1) != 0) {
        CheckFolder(data + 1, size - 1, control);
        return 0;
    }
    std::vector<YQFileInfo> catalogue;
    for (std::size_t at = 1; at + YQFileInfo::kInfoBytes <= size; at += YQFileInfo::kInfoBytes) {
        YQFileInfo entry;
        std::copy_n(data + at, YQFileInfo::kInfoBytes, entry.info.begin());
        catalogue.push_back(entry);
    }
    CheckTimeline(catalogue);
    return 0;
}
