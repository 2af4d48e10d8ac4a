/*
 * Builds and keeps the ordered list of recorder recordings from a folder, a list of paths, one
 * path, or a card's file table. Each candidate is opened in a probe codec, its header block is
 * read and the probe is closed at once. Candidates whose header is missing or too short are left
 * out, and so are file recordings with the two-channel resolution; the rest become YQFileInfo
 * entries. Order sorts the entries by start time and then gathers them by group key. Two
 * long-lived probes are lent out by OpenEntryForReading and taken back by CloseProbe: the file
 * probe, and the card probe once SetSourceKind has chosen a card. SetSourceKind and the folder and
 * single-file loads close both probes before they rebuild.
 */
#include "catalogue/RecordingCatalogue.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "catalogue/CatalogueTrace.h"
#include "container/reader/YQAVICodec.h"
#include "container/reader/YQAviHeader.h"
#include "container/reader/YQCardAVICodec.h"
#include "storage/QDiskSystem.h"

namespace qrn {
namespace {

// Only file recordings are checked for this code; LoadCard keeps card recordings whatever their
// resolution.
constexpr uint8_t kTwoChannelResolution = 5;  // 1280x480: not listed from files
constexpr uint64_t kBytesPerMiB = 1048576;

// Only ASCII capitals are folded, so "clip.AVI" and "clip.Avi" match, and a name shorter than four
// characters fails the length check before any index goes negative.
bool EndsWithAviIgnoringCase(const std::string& name) {
    static constexpr char kSuffix[] = ".avi";
    constexpr std::size_t kLength = sizeof kSuffix - 1;
    if (name.size() < kLength) return false;
    for (std::size_t i = 0; i < kLength; ++i) {
        char c = name[name.size() - kLength + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kSuffix[i]) return false;
    }
    return true;
}

// Splits a 64-bit size into two words. For example, 5 GiB (0x140000000) gives sizeLow 0x40000000
// and sizeHigh 1. Going through uint32_t keeps the bit pattern, so a low word of 2^31 or more
// turns negative as an int32_t.
ListFileInfo ListEntry(std::string path, uint64_t size) {
    ListFileInfo file;
    file.path = std::move(path);
    file.sizeLow = static_cast<int32_t>(static_cast<uint32_t>(size & 0xFFFFFFFFu));
    file.sizeHigh = static_cast<int32_t>(static_cast<uint32_t>(size >> 32));
    return file;
}

// Reverses ListEntry. Each word is read back as uint32_t first, so a negative sizeLow does not
// sign-extend into the high 32 bits.
uint64_t SizeOf(const ListFileInfo& file) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(file.sizeHigh)) << 32) |
           static_cast<uint32_t>(file.sizeLow);
}

}  // namespace

// The file probe exists for the object's whole life, so CloseProbes can use it without a null
// check; the card probe exists only while the source is a card.
RecordingCatalogue::RecordingCatalogue() : m_fileProbe(std::make_unique<YQAVICodec>()) {}

RecordingCatalogue::~RecordingCatalogue() {
    CloseProbes();
}

void RecordingCatalogue::CloseProbes() {
    m_fileProbe->AVIDec::Close();
    if (m_cardProbe) m_cardProbe->AVIDec::Close();
}

// The probes are closed before the card probe is destroyed. A kind other than 2 becomes files and
// its card is ignored. Kind 2 with a null card leaves no card probe, so LoadCard returns 0 and
// borrowing fails.
void RecordingCatalogue::SetSourceKind(int32_t kind, QDiskSystem* card) {
    CloseProbes();
    m_entries.clear();
    m_cardProbe.reset();
    m_kind = kind == kSourceCard ? kSourceCard : kSourceFiles;
    m_card = m_kind == kSourceCard ? card : nullptr;
    if (m_card != nullptr) m_cardProbe = std::make_unique<YQCardAVICodec>(m_card);
}

std::vector<ListFileInfo> RecordingCatalogue::ListFolder(const std::string& folder) {
    std::vector<ListFileInfo> files;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return files;
    // "/rec" becomes "/rec/", while "/rec/" is used as it is.
    const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    while (const dirent* found = ::readdir(directory)) {
        const std::string name = found->d_name;
        // "." and ".." never pass the suffix test. A directory named "x.avi" is dropped by
        // LookUpFile.
        if (!EndsWithAviIgnoringCase(name)) continue;
        if (auto file = LookUpFile(prefix + name)) files.push_back(std::move(*file));
    }
    ::closedir(directory);
    // The directory's own order depends on the file system; name order makes the catalogue's
    // order of recordings with equal start times the same everywhere.
    std::sort(files.begin(), files.end(),
              [](const ListFileInfo& a, const ListFileInfo& b) { return a.path < b.path; });
    return files;
}

std::optional<ListFileInfo> RecordingCatalogue::LookUpFile(const std::string& path) {
    // stat follows links: a link counts when it leads to a regular file. Directories, devices,
    // FIFOs and sockets never count (opening a FIFO would wait for a writer).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return ListEntry(path, static_cast<uint64_t>(st.st_size));
}

// Scans backward and decides at the first '.' or separator it meets. "/a/b.c/dir" gives true,
// "/a/clip.avi" gives false, a trailing '/' gives true, and a name with neither character gives
// true.
bool RecordingCatalogue::NamesFolder(const std::string& path) {
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (*it == '.') return false;
        if (*it == '/' || *it == '\\') return true;
    }
    return true;
}

// For listing, the probe is opened unparsed; for LoadFile, it is opened parsed. A failed Open
// returns false with no trace. The probe is closed before the header is examined, so it is never
// left open.
bool RecordingCatalogue::AppendFileRecording(YQAVICodec& probe, const ListFileInfo& file, ProbeFor purpose) {
    const bool forList = purpose == ProbeFor::kList;
    if (probe.AVIDec::Open(file.path, !forList) != 0) return false;
    const std::vector<uint8_t> header = probe.ReadHeader();
    probe.AVIDec::Close();
    if (header.empty()) {
        if (forList)
            CATALOGUE_TRACE("MediaPlayCtrl::LoadFileList - %s doesn't have YQ AVI header \n",
                            file.path.c_str());
        return false;
    }
    // A header longer than kSize is accepted here, but card recordings need exactly kSize.
    if (header.size() < YQAviHeader::kSize) {
        if (forList)
            CATALOGUE_TRACE("MediaPlayCtrl::LoadFileList - %s is Old YQ AVI Header Format \n",
                            file.path.c_str());
        else
            CATALOGUE_TRACE("MediaPlayCtrl::LoadFile - %s is Old YQ AVI Header Format \n", file.path.c_str());
        return false;
    }
    // This check is silent, so two-channel files drop out without a trace.
    if (header[YQAviHeader::kResolutionOffset] == kTwoChannelResolution) return false;
    YQFileInfo entry = YQFileInfo::FromHeader(header.data(), file);
    // Sizes of 64 GiB and more do not fit the field; they stay at its largest value.
    entry.SetSizeMiB(static_cast<uint16_t>(std::min<uint64_t>(SizeOf(file) / kBytesPerMiB, 0xFFFF)));
    entry.SetLockFlags(0);
    // Every file recording gets group key 0, so for files Order reduces to the stable start-time
    // sort.
    entry.SetGroupKey(0);
    m_entries.push_back(std::move(entry));
    return true;
}

// Uses its own codec on the card, not m_cardProbe, so a borrowed reader is not disturbed. The
// kept-index and lock bytes of the header copy are overwritten from the table entry, so those two
// fields come from the card table and not from the recording. Returns how many entries it
// appended.
int32_t RecordingCatalogue::LoadCard() {
    if (m_card == nullptr) return 0;
    const std::size_t before = m_entries.size();
    YQCardAVICodec probe(m_card);
    for (const DirFileEntry& tableEntry : m_card->GetFileEntries()) {
        const std::string name = tableEntry.CatalogueName();
        std::vector<uint8_t> header;
        if (probe.AVIDec::Open(name, false) == 0) header = probe.ReadHeader();
        probe.AVIDec::Close();
        if (header.size() != YQAviHeader::kSize) {
            CATALOGUE_TRACE("MediaPlayCtrl::LoadFileList - %s is not YQ AVI format \n", name.c_str());
            continue;
        }
        header[YQAviHeader::kKeptIndexOffset] = tableEntry.KeptIndex();
        header[YQAviHeader::kLockFlagsOffset] = tableEntry.LockFlags();
        m_entries.push_back(YQFileInfo::FromHeader(header.data(), ListEntry(name, tableEntry.FileSize())));
    }
    return static_cast<int32_t>(m_entries.size() - before);
}

// The folder is ignored for a card source. Order runs only when something was appended. The return
// value counts all entries, which here equals the number appended.
int32_t RecordingCatalogue::LoadFileList(const std::string& folder) {
    CloseProbes();
    m_entries.clear();
    int32_t appended = 0;
    if (m_kind == kSourceCard) {
        appended = LoadCard();
    } else {
        YQAVICodec probe;
        for (const ListFileInfo& file : ListFolder(folder))
            if (AppendFileRecording(probe, file, ProbeFor::kList)) ++appended;
    }
    if (appended > 0) Order();
    return static_cast<int32_t>(m_entries.size());
}

// Unlike the folder form, this form neither clears the catalogue nor closes the probes. The listed
// files are appended to the existing entries, and then the whole catalogue is reordered. A path
// listed twice, or one already loaded, gets another entry. {"/media/clips"} loads that folder,
// which clears first; {"/media/a.avi"} is appended.
int32_t RecordingCatalogue::LoadFileList(const std::vector<std::string>& paths) {
    if (m_kind == kSourceCard) return 0;
    if (paths.size() == 1 && NamesFolder(paths.front())) return LoadFileList(paths.front());
    // A path that does not exist or is not a regular file is passed over, as a dropped folder or
    // device is.
    std::vector<ListFileInfo> kept;
    for (const std::string& path : paths)
        if (auto file = LookUpFile(path)) kept.push_back(std::move(*file));
    YQAVICodec probe;
    int32_t appended = 0;
    for (const ListFileInfo& file : kept)
        if (AppendFileRecording(probe, file, ProbeFor::kList)) ++appended;
    if (appended > 0) Order();
    return static_cast<int32_t>(m_entries.size());
}

int32_t RecordingCatalogue::LoadFile(const std::string& path) {
    CloseProbes();
    m_entries.clear();
    // A card recording is opened parsed and must have exactly kSize header bytes. Its entry
    // carries the path only, with both size words 0, and keeps the header's own kept-index and
    // lock bytes.
    if (m_kind == kSourceCard) {
        if (m_card == nullptr) return 0;
        YQCardAVICodec probe(m_card);
        std::vector<uint8_t> header;
        if (probe.AVIDec::Open(path, true) == 0) header = probe.ReadHeader();
        probe.AVIDec::Close();
        if (header.size() != YQAviHeader::kSize) {
            CATALOGUE_TRACE("%s is not YQ AVI format \n", path.c_str());
            return 0;
        }
        ListFileInfo file;
        file.path = path;
        m_entries.push_back(YQFileInfo::FromHeader(header.data(), std::move(file)));
        return 1;
    }
    const auto file = LookUpFile(path);
    if (!file) return 0;
    YQAVICodec probe;
    return AppendFileRecording(probe, *file, ProbeFor::kLoadFile) ? 1 : 0;
}

// Two passes run. For example, take A (key 3, 10 s), B (key 1, 20 s) and C (key 3, 30 s). The time
// order is A, B, C; the ranks are key 3→0 and key 1→1, so the result is A, C, B.
void RecordingCatalogue::Order() {
    // Stable throughout: recordings with equal start times keep the order in which they were
    // found (name order in a folder, the given order of a path list, table order on a card).
    std::vector<std::pair<int64_t, std::size_t>> keys;
    keys.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        keys.emplace_back(RecorderTimeToSeconds(m_entries[i].StartTime()), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<YQFileInfo> byTime;
    byTime.reserve(m_entries.size());
    for (const auto& key : keys) byTime.push_back(std::move(m_entries[key.second]));

    // Each key's rank is the position of its earliest recording among the keys.
    std::map<uint16_t, std::size_t> rank;
    // emplace does not replace an existing key, so each key keeps the rank it got from its
    // earliest recording. rank.size() is read before the insertion, so it equals the number of
    // distinct keys seen so far.
    for (const YQFileInfo& entry : byTime) rank.emplace(entry.GroupKey(), rank.size());
    std::stable_sort(byTime.begin(), byTime.end(), [&rank](const YQFileInfo& a, const YQFileInfo& b) {
        return rank.at(a.GroupKey()) < rank.at(b.GroupKey());
    });
    m_entries = std::move(byTime);
}

const YQFileInfo* RecordingCatalogue::GetFirstEntry() const {
    return m_entries.empty() ? nullptr : m_entries.data();
}

// The scan is linear, and the last entry yields null. Pointers from an earlier load are no longer
// valid once a load or SetSourceKind rebuilds m_entries.
const YQFileInfo* RecordingCatalogue::GetNextEntry(const YQFileInfo* entry) const {
    // Found by identity: a pointer that is not one of the entries yields null.
    for (std::size_t i = 0; i + 1 < m_entries.size(); ++i)
        if (&m_entries[i] == entry) return &m_entries[i + 1];
    return nullptr;
}

// Both members of the reader point to the same codec object. A card source whose card was null has
// no probe, so it yields a null reader.
RecordingReader RecordingCatalogue::OpenEntryForReading(int32_t index) {
    CloseProbes();
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size()) return {};
    const std::string& path = m_entries[static_cast<std::size_t>(index)].file.path;
    if (m_kind == kSourceCard) {
        if (!m_cardProbe || m_cardProbe->AVIDec::Open(path, true) != 0) return {};
        return {m_cardProbe.get(), m_cardProbe.get()};
    }
    if (m_fileProbe->AVIDec::Open(path, true) != 0) return {};
    return {m_fileProbe.get(), m_fileProbe.get()};
}

// Matches by identity against both probes; any other pointer does nothing.
void RecordingCatalogue::CloseProbe(const AVIDec* decoder) {
    if (decoder == nullptr) return;
    if (decoder == static_cast<const AVIDec*>(m_fileProbe.get())) m_fileProbe->AVIDec::Close();
    if (m_cardProbe && decoder == static_cast<const AVIDec*>(m_cardProbe.get())) m_cardProbe->AVIDec::Close();
}

// An entry loaded by LoadFile from a card has sizes 0 here.
Playlist RecordingCatalogue::BuildPlaylist() const {
    Playlist playlist;
    playlist.reserve(m_entries.size());
    for (const YQFileInfo& entry : m_entries) playlist.push_back(entry.file);
    return playlist;
}

}  // namespace qrn
