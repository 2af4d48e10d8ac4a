// The recording catalogue over recording files (folders, path lists, single files) and over a
// card: which recordings are listed, what their entries hold, their order, and the probe
// reader lent to borrowers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CatalogueTestSupport.h"
#include "TestSupport.h"
#include "base/Trace.h"
#include "catalogue/RecordingCatalogue.h"
#include "storage/QDiskSystem.h"

namespace qrn {
namespace {

using test::TempDir;

std::vector<std::string> PathsOf(const RecordingCatalogue& catalogue) {
    std::vector<std::string> paths;
    for (const YQFileInfo& entry : catalogue.Entries()) paths.push_back(entry.file.path);
    return paths;
}

int64_t FileSize(const std::string& path) {
    return static_cast<int64_t>(std::filesystem::file_size(path));
}

TEST(RecordingCatalogueTest, FolderListsItsRecordingFilesByStartTime) {
    TempDir dir;
    // Listing (name) order a, b, c; start times 10:02, 10:00, 10:01.
    test::WriteRecording(dir.File("a.avi"), 2);
    test::WriteRecording(dir.File("b.AVI"), 0);
    test::WriteRecording(dir.File("c.avi"), 1);
    // A link to a recording counts, with the same start time as c.avi: name order decides.
    ASSERT_EQ(::symlink(dir.File("c.avi").c_str(), dir.File("link.avi").c_str()), 0);
    // Not recording files: another extension, a folder, a FIFO (opening it would wait for a
    // writer), a link to nothing.
    test::WriteRecording(dir.File("other.mp4"), 3);
    std::filesystem::create_directory(dir.File("folder.avi"));
    ASSERT_EQ(::mkfifo(dir.File("fifo.avi").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.File("gone.avi").c_str(), dir.File("dangling.avi").c_str()), 0);

    RecordingCatalogue catalogue;
    EXPECT_EQ(catalogue.LoadFileList(dir.Path()), 4);
    const std::vector<std::string> expected = {dir.File("b.AVI"), dir.File("c.avi"), dir.File("link.avi"),
                                               dir.File("a.avi")};
    EXPECT_EQ(PathsOf(catalogue), expected);
    const uint8_t expectedMinutes[] = {0, 1, 1, 2};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(catalogue.Entries()[i].StartTime()[4], expectedMinutes[i]) << i;

    // The playlist follows the catalogue, with each file's size.
    const Playlist playlist = catalogue.BuildPlaylist();
    ASSERT_EQ(playlist.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(playlist[i].path, expected[i]);
        EXPECT_EQ(playlist[i].sizeLow, FileSize(expected[i]));
        EXPECT_EQ(playlist[i].sizeHigh, 0);
    }

    // The entry is the header's bytes 4-35 with the file's own size, no lock and key 0.
    const YQFileInfo& first = catalogue.Entries().front();
    std::vector<uint8_t> header = test::HeaderOf(dir.File("b.AVI"));
    ASSERT_EQ(header.size(), YQAviHeader::kSize);
    PutLE16(&header[YQAviHeader::kSizeMiBOffset],
            static_cast<uint16_t>(FileSize(dir.File("b.AVI")) / 1048576));
    header[YQAviHeader::kLockFlagsOffset] = 0;
    PutLE16(&header[YQAviHeader::kHeaderByte321Offset], 0);
    EXPECT_TRUE(std::equal(first.info.begin(), first.info.end(), header.begin() + 4));
    EXPECT_EQ(first.ResolutionCode(), 2);
    EXPECT_EQ(first.Fps(), 10);
    EXPECT_EQ(first.TotalFrames(), 10u);

    // Walking the entries by identity.
    std::vector<std::string> walked;
    for (const YQFileInfo* entry = catalogue.GetFirstEntry(); entry != nullptr;
         entry = catalogue.GetNextEntry(entry))
        walked.push_back(entry->file.path);
    EXPECT_EQ(walked, expected);
    const YQFileInfo stranger = first;
    EXPECT_EQ(catalogue.GetNextEntry(&stranger), nullptr);
}

TEST(RecordingCatalogueTest, LeftOutRecordingsAreTracedByKind) {
    TempDir dir;
    struct Case {
        const char* name;
        void (*spoil)(const std::string& path);
        const char* listTrace;  // after the path; null: left out without a trace
        const char* loadFileTrace;
    };
    const Case cases[] = {
        {"old.avi", [](const std::string& p) { test::MakeOldHeader(p, 30); },
         " is Old YQ AVI Header Format \n", " is Old YQ AVI Header Format \n"},
        {"none.avi", test::DropHeader, " doesn't have YQ AVI header \n", nullptr},
        {"dual.avi", nullptr, nullptr, nullptr},
    };
    test::WriteRecording(dir.File("good.avi"), 0);
    for (const Case& c : cases) {
        if (c.spoil != nullptr) {
            test::WriteRecording(dir.File(c.name), 1);
            c.spoil(dir.File(c.name));
        } else {
            recsim::RecordingSpec dual = test::SmallRecording();
            dual.width = 1280;
            test::WriteRecording(dir.File(c.name), 1, dual);
        }
    }

    RecordingCatalogue catalogue;
    TraceCapture traces;
    EXPECT_EQ(catalogue.LoadFileList(dir.Path()), 1);
    EXPECT_EQ(PathsOf(catalogue), std::vector<std::string>{dir.File("good.avi")});
    const std::vector<std::string> listTraces = traces.Texts();
    const auto listed = [&listTraces](const std::string& text) {
        return std::find(listTraces.begin(), listTraces.end(), text) != listTraces.end();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        const std::string listPrefix = "MediaPlayCtrl::LoadFileList - " + path;
        const std::string loadPrefix = "MediaPlayCtrl::LoadFile - " + path;
        if (c.listTrace != nullptr) {
            EXPECT_TRUE(listed(listPrefix + c.listTrace));
        }

        traces.Clear();
        EXPECT_EQ(catalogue.LoadFile(path), 0);
        EXPECT_TRUE(catalogue.Entries().empty());
        if (c.loadFileTrace != nullptr) {
            EXPECT_TRUE(traces.Contains(loadPrefix + c.loadFileTrace));
        } else {
            for (const std::string& text : traces.Texts())
                EXPECT_EQ(text.find(path), std::string::npos) << "unexpected trace: " << text;
        }
        traces.Clear();
    }
    // LoadFile empties the catalogue and takes the one recording.
    EXPECT_EQ(catalogue.LoadFile(dir.File("good.avi")), 1);
    EXPECT_EQ(PathsOf(catalogue), std::vector<std::string>{dir.File("good.avi")});
    EXPECT_EQ(catalogue.Entries().front().file.sizeLow, FileSize(dir.File("good.avi")));
}

TEST(RecordingCatalogueTest, PathListsAddFilesAndOneFolderPathLoadsTheFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("plain"));
    std::filesystem::create_directory(dir.File("dotted.d"));
    test::WriteRecording(dir.File("plain/p.avi"), 2);
    test::WriteRecording(dir.File("dotted.d/d.avi"), 1);
    test::WriteRecording(dir.File("early.avi"), 0);

    struct Case {
        std::vector<std::string> paths;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // A last component without a dot names a folder.
        {{dir.File("plain")}, {dir.File("plain/p.avi")}},
        // With a dot it names a file, and a folder is not a file.
        {{dir.File("dotted.d")}, {}},
        // In a longer list folders and missing paths are passed over.
        {{dir.File("dotted.d/d.avi"), dir.File("missing.avi"), dir.File("plain"), dir.File("early.avi")},
         {dir.File("early.avi"), dir.File("dotted.d/d.avi")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.front());
        RecordingCatalogue catalogue;
        EXPECT_EQ(catalogue.LoadFileList(c.paths), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(PathsOf(catalogue), c.expected);
    }

    // A list adds to what the catalogue holds and the whole is ordered again.
    RecordingCatalogue catalogue;
    EXPECT_EQ(catalogue.LoadFileList(dir.File("plain")), 1);
    EXPECT_EQ(
        catalogue.LoadFileList(std::vector<std::string>{dir.File("early.avi"), dir.File("dotted.d/d.avi")}),
        3);
    EXPECT_EQ(PathsOf(catalogue), (std::vector<std::string>{dir.File("early.avi"), dir.File("dotted.d/d.avi"),
                                                            dir.File("plain/p.avi")}));
    // Building from a folder starts afresh.
    EXPECT_EQ(catalogue.LoadFileList(dir.File("dotted.d")), 1);
    EXPECT_EQ(PathsOf(catalogue), std::vector<std::string>{dir.File("dotted.d/d.avi")});
}

class CardCatalogueTest : public testing::Test {
protected:
    void Attach(const recsim::CardImageSpec& spec) {
        const std::string path = test::MakeCard(m_dir, "card.img", spec);
        ASSERT_FALSE(path.empty());
        ASSERT_EQ(m_volume.Init(path), 0);
        m_catalogue.SetSourceKind(RecordingCatalogue::kSourceCard, &m_volume);
    }
    void TearDown() override {
        m_catalogue.SetSourceKind(RecordingCatalogue::kSourceFiles);
        m_volume.CloseAll();
    }

    TempDir m_dir;
    QDiskSystem m_volume;
    RecordingCatalogue m_catalogue;
};

TEST_F(CardCatalogueTest, KeysGatherRecordingsAndTheTableFillsTheEntries) {
    recsim::CardImageSpec spec;
    spec.recordings = 4;
    spec.recording = test::SmallRecording();
    spec.recording.width = 1280;  // two channels: listed from a card
    spec.recording.groupKeys = {1, 0, 1, 0};
    spec.lockPairs.push_back({2, {0x00, 0x02}});
    ASSERT_NO_FATAL_FAILURE(Attach(spec));

    EXPECT_EQ(m_catalogue.LoadFileList("ignored"), 4);
    const std::vector<DirFileEntry> table = m_volume.GetFileEntries();
    const int expectedSlots[] = {0, 2, 1, 3};  // both key-1 recordings first, each key in time order
    const auto& entries = m_catalogue.Entries();
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const int slot = expectedSlots[i];
        const YQFileInfo& entry = entries[i];
        EXPECT_EQ(entry.KeptIndex(), slot);
        EXPECT_EQ(entry.GroupKey(), slot % 2 == 0 ? 1 : 0);
        EXPECT_EQ(entry.StartTime()[4], slot);  // a minute apart
        EXPECT_EQ(entry.LockFlags(), slot == 2 ? 0x02 : 0x00);
        EXPECT_EQ(entry.Locked(), slot == 2);
        EXPECT_EQ(entry.ResolutionCode(), 5);
        EXPECT_EQ(entry.TotalFrames(), 10u);
        EXPECT_EQ(entry.NoFrames(), 0);
        EXPECT_EQ(entry.file.path, table[static_cast<std::size_t>(slot)].CatalogueName());
        EXPECT_EQ(static_cast<uint32_t>(entry.file.sizeLow),
                  table[static_cast<std::size_t>(slot)].FileSize());
        EXPECT_EQ(entry.file.sizeHigh, 0);
    }
    EXPECT_EQ(m_catalogue.BuildPlaylist().size(), 4u);
    EXPECT_EQ(m_catalogue.BuildPlaylist()[1].path, entries[1].file.path);

    // A card source takes no path lists.
    EXPECT_EQ(m_catalogue.LoadFileList(std::vector<std::string>{"PICT0001"}), 0);
    EXPECT_EQ(m_catalogue.Entries().size(), 4u);

    // The probe reader is lent parsed; borrowing again or giving it back closes it.
    RecordingReader reader = m_catalogue.OpenEntryForReading(1);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader.decoder->GetTotalFrames(), 10u);
    EXPECT_EQ(reader.sideData->ReadHeader()[YQAviHeader::kStartTimeOffset + 4], 2);
    EXPECT_FALSE(m_catalogue.OpenEntryForReading(4));
    EXPECT_FALSE(m_catalogue.OpenEntryForReading(-1));
    EXPECT_FALSE(reader.decoder->IsOpen());
    reader = m_catalogue.OpenEntryForReading(0);
    ASSERT_TRUE(reader);
    m_catalogue.CloseProbe(reader.decoder);
    EXPECT_FALSE(reader.decoder->IsOpen());

    // One card recording probed on its own keeps the header's bytes.
    EXPECT_EQ(m_catalogue.LoadFile("PICT0003"), 1);
    ASSERT_EQ(m_catalogue.Entries().size(), 1u);
    EXPECT_EQ(m_catalogue.Entries().front().StartTime()[4], 2);
    EXPECT_EQ(m_catalogue.Entries().front().file.path, "PICT0003");
}

TEST_F(CardCatalogueTest, RecordingsWithoutAHeaderAreLeftOutAndOnesWithoutFramesKept) {
    recsim::CardImageSpec spec;
    spec.recordings = 3;
    spec.recording = test::SmallRecording();
    spec.damage[1].zeroHeader = true;
    spec.damage[2].powerLoss = true;
    ASSERT_NO_FATAL_FAILURE(Attach(spec));

    TraceCapture traces;
    EXPECT_EQ(m_catalogue.LoadFileList(""), 2);
    EXPECT_TRUE(traces.Contains("MediaPlayCtrl::LoadFileList - PICT0002AVI is not YQ AVI format \n"));
    // The formatter's unused regions are no recordings either.
    EXPECT_TRUE(traces.Contains("MediaPlayCtrl::LoadFileList - PICT0004AVI is not YQ AVI format \n"));
    const auto& entries = m_catalogue.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].KeptIndex(), 0);
    EXPECT_EQ(entries[0].NoFrames(), 0);
    EXPECT_EQ(entries[1].KeptIndex(), 2);
    EXPECT_EQ(entries[1].NoFrames(), 1);
    EXPECT_EQ(entries[1].TotalFrames(), 0u);

    // Changing the source kind empties the catalogue.
    m_catalogue.SetSourceKind(RecordingCatalogue::kSourceFiles);
    EXPECT_EQ(m_catalogue.GetFirstEntry(), nullptr);
    EXPECT_FALSE(m_catalogue.OpenEntryForReading(0));
}

}  // namespace
}  // namespace qrn
