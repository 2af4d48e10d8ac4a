// Damaged recordings in a backup: each damage is made on the first of two recordings, and the
// file must hold what the second recording and the intact part of the first give, with the
// trace that names the damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "BackupTestHelpers.h"
#include "base/Trace.h"
#include "container/reader/YQAviHeader.h"

namespace qrn {
namespace {

using test::CardRecording;
using test::LE32Bytes;
using test::PatchImage;
using test::TempDir;

// Where an index entry's fields lie on the card.
int64_t EntryAt(const CardRecording& r, std::size_t entry) {
    // Index entries are 16 bytes each and begin 16 bytes past indexAt, so entry 2 lies at indexAt
    // + 48; the cases patch the word at +8 with a chunk position and the word at +12 with a byte
    // count.
    return r.indexAt + 16 + 16 * static_cast<int64_t>(entry);
}

// Index positions of the video and audio entries.
std::vector<std::size_t> EntriesTagged(const CardRecording& r, const std::string& tag) {
    // Positions come out in index order, so element 0 is the first entry carrying the tag.
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < r.chunks.size(); ++i)
        if (r.chunks[i].tag == tag) found.push_back(i);
    return found;
}

// One damage case: the damage is either set in the simulator spec before the card is made, or
// patched into the finished image (a null patch means none); frames and audio are evaluated on the
// damaged recording only, and check may be null.
struct DamageCase {
    const char* what;
    recsim::RecordingDamage recsimDamage;                                 // made by the simulator
    std::function<bool(const std::string&, const CardRecording&)> patch;  // made in the image
    // Frames the file holds of the damaged recording (written and repeated) and its audio chunks.
    std::function<uint32_t(const CardRecording&)> frames;
    std::function<uint32_t(const CardRecording&)> audio;
    std::vector<std::string> traces;
    std::function<void(const test::BackupFileContents&, const CardRecording&)> check;
    // Subtracted from the expected nb_frames to give the expected nb_read_frames.
    uint32_t repeats = 0;  // repeated frames: ffmpeg keeps their time but reads no packet for them
};

// The undamaged frame count, for cases where every frame still reaches the file.
uint32_t AllFrames(const CardRecording& r) {
    return test::VideoChunks(r);
}
// Counts the audio entries in the recording's index.
uint32_t AllAudio(const CardRecording& r) {
    return static_cast<uint32_t>(EntriesTagged(r, "01wb").size());
}

TEST(BackupDamage, DamagedRecordingsKeepWhatCanBeCopied) {
    const std::vector<DamageCase> cases = {
        {"two index entries at the same chunk: one frame and one repeat",
         {.duplicateIndex = true},
         nullptr,
         AllFrames,
         AllAudio,
         {"FATSaveByGroup - WriteDummyVideo at frame index 4\n"},
         [](const test::BackupFileContents& file, const CardRecording&) {
             // The repeat is a copy of the frame before it, so frames 2 and 3 match while frame 1
             // differs.
             ASSERT_GE(file.frames.size(), 4u);
             EXPECT_EQ(file.frames[2], file.frames[3]);
             EXPECT_NE(file.frames[1], file.frames[2]);
         },
         1},
        {"a misaligned entry is skipped",
         {.misalignedIndex = true},
         nullptr,
         [](const CardRecording& r) { return AllFrames(r) - 1; },
         AllAudio,
         {"FATSaveByGroup - offset_sectbl%512!=0 \n"},
         nullptr},
        {"the seventh misaligned entry ends the recording",
         {},
         [](const std::string& image, const CardRecording& r) {
             // Video entries 0-4 and 5-6 around the first audio entry, which stays.
             const std::vector<std::size_t> video = EntriesTagged(r, "00dc");
             // Each of the first seven video entries gets its chunk's position counted from start
             // + 508, moved on by 2 bytes, so none of them lands on its chunk; the case expects no
             // frames and only the untouched audio entry in the file.
             for (std::size_t k = 0; k < 7; ++k)
                 if (!PatchImage(image, EntryAt(r, video[k]) + 8,
                                 LE32Bytes(static_cast<uint32_t>(r.chunks[video[k]].at - r.start - 508 + 2))))
                     return false;
             return true;
         },
         [](const CardRecording&) { return 0u; },
         [](const CardRecording&) { return 1u; },
         {"FATSaveByGroup - offset_error > 5\n"},
         nullptr},
        {"4096-byte audio chunks become seconds of silence",
         {},
         [](const std::string& image, const CardRecording& r) {
             // Both the index entry's byte count and the chunk's own size word at +4 are set to
             // 4096, so the two agree and neither can be used to recover the real size.
             for (const std::size_t i : EntriesTagged(r, "01wb"))
                 if (!PatchImage(image, EntryAt(r, i) + 12, LE32Bytes(4096)) ||
                     !PatchImage(image, r.chunks[i].at + 4, LE32Bytes(4096)))
                     return false;
             return true;
         },
         AllFrames,
         AllAudio,
         {"FATSaveByGroup -audio size != 16160 at frame index 5 \n",
          "FATSaveByGroup -audio size != 16160 at frame index 10 \n"},
         [](const test::BackupFileContents& file, const CardRecording&) {
             // Two chunks come from the damaged recording and must be all zeros; the two from the
             // intact recording must not be.
             ASSERT_EQ(file.audio.size(), 4u);
             for (int second = 0; second < 2; ++second)
                 EXPECT_EQ(file.audio[second], std::vector<uint8_t>(32320, 0)) << "second " << second;
             EXPECT_NE(file.audio[2], std::vector<uint8_t>(32320, 0));
         }},
        {"a chunk with an unknown tag is skipped",
         {},
         [](const std::string& image, const CardRecording& r) {
             // Only the second video chunk's four tag bytes are replaced; its index entry is left
             // as it was.
             return PatchImage(image, r.chunks[EntriesTagged(r, "00dc")[1]].at, {'j', 'u', 'n', 'k'});
         },
         [](const CardRecording& r) { return AllFrames(r) - 1; },
         AllAudio,
         {"FATSaveByGroup -data error index 1 \n"},
         nullptr},
        {"an index byte count beyond the region is cut at the side data",
         {},
         [](const std::string& image, const CardRecording& r) {
             // 0xFFFFFFF0 / 16 = 268435455, the entry count the trace reports.
             return PatchImage(image, r.indexAt + 12, LE32Bytes(0xFFFFFFF0));
         },
         AllFrames,
         AllAudio,
         {"FATSaveByGroup - Index Count 268435455 ... \n"},
         nullptr},
        {"an entry pointing out of the recording is skipped",
         {},
         [](const std::string& image, const CardRecording& r) {
             // The stored value is 508 less than the position named in the trace, matching the 508
             // subtracted in the misaligned case.
             return PatchImage(image, EntryAt(r, EntriesTagged(r, "00dc")[0]) + 8,
                               LE32Bytes(0x7FF0000 - 508));
         },
         [](const CardRecording& r) { return AllFrames(r) - 1; },
         AllAudio,
         {"FATSaveByGroup - chunk at 0x7ff0000 lies outside the recording \n"},
         nullptr},
        {"an entry larger than the chunk buffer is skipped and the copy goes on",
         {},
         [](const std::string& image, const CardRecording& r) {
             // The byte count is set to exactly the chunk buffer's size.
             return PatchImage(image, EntryAt(r, EntriesTagged(r, "00dc")[1]) + 12,
                               LE32Bytes(CSourceBoxCtx::kSubBlockBytes));
         },
         [](const CardRecording& r) { return AllFrames(r) - 1; },
         AllAudio,
         {"FATSaveByGroup - sectorcount size > m_pSubBlk\n"},
         nullptr},
        {"a movie list size past the region leaves the index unread",
         {},
         [](const std::string& image, const CardRecording& r) {
             // With this word past the region, nothing of the damaged recording is expected,
             // neither frames nor audio.
             return PatchImage(image, r.start + 504, LE32Bytes(0x7FFFFE00));
         },
         [](const CardRecording&) { return 0u; },
         [](const CardRecording&) { return 0u; },
         {"FATSaveByGroup - index position 0x7ffffff4 is outside the recording \n"},
         nullptr},
        {"a recording cut by power loss has no index",
         {.powerLoss = true},
         nullptr,
         [](const CardRecording&) { return 0u; },
         [](const CardRecording&) { return 0u; },
         {"FATSaveByGroup - Index Count 0 ... \n"},
         nullptr},
    };

    // Each case gets a fresh folder and card, and damage is applied to the first recording only,
    // so the second always stays intact.
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        recsim::CardImageSpec spec = test::Card(2, 640, 480, 2);
        spec.damage[0] = c.recsimDamage;
        const std::string card = test::MakeCard(dir, "card.img", spec);
        ASSERT_FALSE(card.empty());
        const std::vector<CardRecording> recordings = test::ReadCardRecordings(card, 2);
        ASSERT_EQ(recordings.size(), 2u);
        // The patch runs after ReadCardRecordings, so the positions it uses come from the
        // undamaged layout.
        if (c.patch) {
            ASSERT_TRUE(c.patch(card, recordings[0]));
        }

        // Created before the backup so that the traces of this run are captured.
        TraceCapture traces;
        const std::string base = dir.File("damaged");
        const test::JobOutcome outcome =
            test::RunBackup(card, {test::Group(base, 0, 2)}, CSourceBoxCtx::kSplitNone);
        ASSERT_TRUE(outcome.ended);
        // Damage must not make the job fail; it still ends as done.
        EXPECT_TRUE(outcome.Done());
        for (const std::string& text : c.traces) EXPECT_TRUE(traces.Contains(text)) << text;

        const std::string file = base + "-0.avi";
        const test::BackupFileContents backup = test::ReadBackupFile(file);
        ASSERT_TRUE(backup.opened);
        // The damaged recording's expected frames plus every video chunk of the intact one.
        const uint32_t frames = c.frames(recordings[0]) + test::VideoChunks(recordings[1]);
        EXPECT_EQ(backup.frames.size(), frames);
        // The intact recording adds two audio chunks, and one progress event is expected per audio
        // chunk.
        EXPECT_EQ(backup.audio.size(), c.audio(recordings[0]) + 2u);
        EXPECT_EQ(outcome.Count(UM_JOB_PROGRESS), c.audio(recordings[0]) + 2u);
        ASSERT_EQ(backup.header.size(), YQAviHeader::kSize);
        // The header's frame total counts repeated frames as well.
        EXPECT_EQ(GetLE32(&backup.header[YQAviHeader::kTotalFramesOffset]), frames);
        auto video = test::Probe(file, "v:0");
        EXPECT_EQ(video["nb_frames"], std::to_string(frames));
        EXPECT_EQ(video["nb_read_frames"], std::to_string(frames - c.repeats));
        // The repeated frame keeps its place in time.
        if (frames > 0) {
            // At five frames per second: 20 frames, for example, must last 4.0 s within 0.25 s.
            EXPECT_NEAR(std::stod(video["duration"]), frames / 5.0, 0.25);
        }
        // The case's own check receives the damaged recording.
        if (c.check) c.check(backup, recordings[0]);
    }
}

}  // namespace
}  // namespace qrn
