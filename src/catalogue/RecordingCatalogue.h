#pragma once
// The ordered list of recordings the user can play: the recorder files of a folder or of a
// list of paths, or the recordings of a card in its raw layout. Building it probes every
// candidate's header block, leaves out what is not a recorder recording, sorts the rest by
// start time and gathers them by group key. The playback engine plays the catalogue's order;
// the timeline, the card jobs and the snapshot read its entries and borrow its probe reader.
//
// Threads: every operation runs on the controlling thread. A borrowed probe reader is used by
// one borrower at a time, which gives it back (CloseProbe) before the next borrow.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ListFileInfo.h"
#include "catalogue/RecordingReader.h"
#include "catalogue/YQFileInfo.h"

namespace qrn {

class QDiskSystem;
class YQAVICodec;
class YQCardAVICodec;

class RecordingCatalogue {
public:
    enum SourceKind : int32_t { kSourceFiles = 1, kSourceCard = 2 };

    RecordingCatalogue();
    ~RecordingCatalogue();
    RecordingCatalogue(const RecordingCatalogue&) = delete;
    RecordingCatalogue& operator=(const RecordingCatalogue&) = delete;

    // Closes the probe reader, empties the catalogue and chooses the readers of `kind`: 2 reads
    // the recordings of `card` (attached, and kept attached while it is the source); anything
    // else reads files.
    void SetSourceKind(int32_t kind, QDiskSystem* card = nullptr);
    int32_t GetSourceKind() const { return m_kind; }

    // Empties the catalogue and builds it from a folder's recording files, or from the card
    // (the folder is then ignored). The number of entries.
    int32_t LoadFileList(const std::string& folder);
    // Files only (a card source returns 0 and keeps its catalogue): one path naming a folder
    // loads that folder; otherwise the listed files are added to the catalogue, which is then
    // ordered again. The number of entries.
    int32_t LoadFileList(const std::vector<std::string>& paths);
    // Empties the catalogue and probes one recording (parsed) into it, for the engine to open
    // on its own; the catalogue is not ordered. 0 or 1.
    int32_t LoadFile(const std::string& path);

    const YQFileInfo* GetFirstEntry() const;
    // The entry after `entry` (one of this catalogue's), or null.
    const YQFileInfo* GetNextEntry(const YQFileInfo* entry) const;
    const std::vector<YQFileInfo>& Entries() const { return m_entries; }

    // Lends the probe reader of the source kind with entry `index` open in it (parsed); a null
    // reader when the index is out of range or the recording cannot be opened. Borrowing again
    // closes what the previous borrow had open.
    RecordingReader OpenEntryForReading(int32_t index);
    // Closes the probe reader when `decoder` is that reader.
    void CloseProbe(const AVIDec* decoder);

    // The engine's playlist: the entries' paths and sizes in catalogue order.
    Playlist BuildPlaylist() const;

    // The recording files of a folder: every entry whose name ends in ".avi" in any case and
    // that is a regular file or a symbolic link to one, in name order (byte-wise), with its size.
    // Empty when the folder cannot be read.
    static std::vector<ListFileInfo> ListFolder(const std::string& folder);
    // A path names a folder when its last component has no '.'.
    static bool NamesFolder(const std::string& path);
    // {path, size} of a regular file (or a link to one); nothing for anything else.
    static std::optional<ListFileInfo> LookUpFile(const std::string& path);

private:
    enum class ProbeFor { kList, kLoadFile };

    // Probes one recording file and appends its entry; false when it is left out.
    bool AppendFileRecording(YQAVICodec& probe, const ListFileInfo& file, ProbeFor purpose);
    int32_t LoadCard();
    // Start time first, then gathered by group key in the order of each key's earliest recording.
    void Order();
    void CloseProbes();

    int32_t m_kind = kSourceFiles;
    QDiskSystem* m_card = nullptr;
    std::vector<YQFileInfo> m_entries;
    std::unique_ptr<YQAVICodec> m_fileProbe;
    std::unique_ptr<YQCardAVICodec> m_cardProbe;  // made for m_card when the source is a card
};

}  // namespace qrn
