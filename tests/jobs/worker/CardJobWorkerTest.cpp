/*
 * Runs the worker's group jobs on simulated recorder cards and checks each card afterwards by
 * hashing byte ranges, by reading lock flags and region starts through a fresh volume and by
 * looking for RIFF at a region's start. Most tests use InterleavedCard, whose catalogue groups
 * slots that are neither neighbours nor in start-time order, so a job that took neighbouring slots
 * or start-time order would touch the wrong recordings. A catalogue card is opened first, its
 * chosen group rows become JobGroups, and test::RunJob drives the worker with them before the card
 * is read back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../JobTestSupport.h"
#include "base/Trace.h"
#include "jobs/JobRecordBuilder.h"
#include "storage/CardLayout.h"

namespace qrn {
namespace {

using test::CatalogueCard;
using test::TempDir;
using test::TestJobNotifier;

// Reads the 4 bytes at address; whatever cannot be read stays zero.
std::array<uint8_t, 4> HeadOf(const std::string& image, int64_t address) {
    std::array<uint8_t, 4> head{};
    std::ifstream in(image, std::ios::binary);
    in.seekg(address);
    in.read(reinterpret_cast<char*>(head.data()), 4);
    return head;
}
// A region counts as a recording when it starts with RIFF, the first bytes a delete is expected to
// overwrite.
bool IsRecording(const std::string& image, int64_t address) {
    const auto head = HeadOf(image, address);
    return std::string(head.begin(), head.end()) == "RIFF";
}

// Lock flags and region starts by kept slot, as a fresh attach reads them.
struct CardState {
    std::map<int, uint8_t> locks;
    std::map<int, int64_t> starts;
};
// Opens the image as its own volume on each call, so the result is what is on the card at that
// moment.
CardState ReadCardState(const std::string& image) {
    CardState state;
    QDiskSystem volume;
    EXPECT_EQ(volume.Init(image), 0);
    for (const DirFileEntry& entry : volume.GetFileEntries()) {
        // The recordings the tests make sit in the first kept slots; the rest are empty regions.
        if (entry.KeptIndex() < 4) state.locks[entry.KeptIndex()] = entry.LockFlags();
        state.starts[entry.KeptIndex()] = entry.ExtentStart(volume.TableAddress());
    }
    volume.CloseAll();
    return state;
}

// Room for the recordings of these tests, small enough to hash quickly.
constexpr int64_t kSmallCardSectors = 0x200000;

// Four one-second recordings back to back whose group keys alternate (1, 0, 1, 0), behind a
// cleared table slot: the catalogue gathers keys, so its groups are {slot 0, slot 2} and
// {slot 1, slot 3}, neither in start-time order nor in neighbouring slots. All four locked.
recsim::CardImageSpec InterleavedCard() {
    recsim::CardImageSpec spec;
    spec.sectors = kSmallCardSectors;
    spec.clearSlots = {1};
    spec.recordings = 4;
    spec.recording.seconds = 1;
    spec.recording.gapSeconds = 0;
    spec.recording.groupKeys = {1, 0, 1, 0};
    for (int pair = 0; pair < 4; ++pair)
        spec.lockPairs.push_back({pair, {0, static_cast<uint8_t>(pair % 2 == 0 ? 0x02 : 0x08)}});
    return spec;
}

TEST(CardJobWorker, JobListFollowsTheCatalogueSoGroupsNameTheRecordingsTheGroupListShows) {
    TempDir dir;
    const std::string image = test::MakeCard(dir, "card.img", InterleavedCard());
    CatalogueCard card;
    ASSERT_TRUE(card.Open(image));
    ASSERT_EQ(card.timeline.Groups().size(), 2u);
    const GroupRow& second = card.timeline.Groups()[1];
    // The second group row is expected to start at 2 and hold two recordings.
    EXPECT_EQ(second.first, 2);
    EXPECT_EQ(second.count, 2);

    TestJobNotifier notifier;
    CSourceBoxCtx worker(&notifier);
    test::RunJob(worker, notifier, card.driveNumber, &card.access,
                 RecordsFromGroupRows(card.timeline, {1}, std::string()), AVI_EVENT_UNLOCK_BY_GROUP);
    std::vector<int32_t> slots;
    for (const JobRecording& recording : worker.Recordings()) slots.push_back(recording.slot);
    // Recordings lists every recording of the catalogue, not just the chosen row's, in group
    // order: slots 0 and 2, then 1 and 3.
    EXPECT_EQ(slots, (std::vector<int32_t>{0, 2, 1, 3}));
}

TEST(CardJobWorker, DeleteZeroesExactlyTheGroupsFirstSectorsAndClearsTheirOwnLocks) {
    TempDir dir;
    const std::string image = test::MakeCard(dir, "card.img", InterleavedCard());
    const CardState before = ReadCardState(image);
    const int64_t lockMap =
        before.starts.at(0) - 0x8000 + kLockMapOffset;  // cluster 3 is 0x8000 past the table
    CatalogueCard card;
    ASSERT_TRUE(card.Open(image));

    // Everything but the lock map and the two deleted recordings' first sectors stays as it was.
    const int64_t imageSize = static_cast<int64_t>(std::filesystem::file_size(image));
    // Hashes the stretches between three written spots, each taken as one sector: the lock map and
    // the first sectors of slots 1 and 3. The addresses must ascend, as they do here since the
    // lock map lies before the first region.
    auto outside = [&] {
        std::vector<uint64_t> hashes;
        int64_t at = 0;
        for (const int64_t written : {lockMap, before.starts.at(1), before.starts.at(3)}) {
            hashes.push_back(test::HashFileRange(image, at, written - at));
            at = written + kSectorSize;
        }
        hashes.push_back(test::HashFileRange(image, at, imageSize - at));
        return hashes;
    };
    const std::vector<uint64_t> untouched = outside();

    TestJobNotifier notifier;
    CSourceBoxCtx worker(&notifier);
    test::RunJob(worker, notifier, card.driveNumber, &card.access,
                 RecordsFromGroupRows(card.timeline, {1}, std::string()), AVI_EVENT_DELETE_BY_GROUP);

    EXPECT_EQ(notifier.Numbers(), (std::vector<uint32_t>{UM_JOB_PROGRESS, UM_JOB_PROGRESS, UM_JOB_DONE}));
    EXPECT_TRUE(IsRecording(image, before.starts.at(0)));
    EXPECT_FALSE(IsRecording(image, before.starts.at(1)));
    EXPECT_TRUE(IsRecording(image, before.starts.at(2)));
    EXPECT_FALSE(IsRecording(image, before.starts.at(3)));
    EXPECT_EQ(outside(), untouched);
    const CardState after = ReadCardState(image);
    // The deleted slots 1 and 3 lose their locks; slots 0 and 2 keep 0x02.
    EXPECT_EQ(after.locks, (std::map<int, uint8_t>{{0, 0x02}, {1, 0}, {2, 0x02}, {3, 0}}));
    // After the job the group reads skip 0 and take 0.
    EXPECT_EQ(worker.Groups().front().skip, 0);
    EXPECT_EQ(worker.Groups().front().take, 0);
}

TEST(CardJobWorker, UnlockClearsEachChosenRecordingsOwnPairOnly) {
    struct Case {
        const char* what;
        std::vector<int32_t> rows;
        std::map<int, uint8_t> locks;
    };
    // Each case names group rows and the lock flags expected afterwards; the first shows that
    // unlocking slots 0 and 2 leaves slot 1 between them locked.
    const Case cases[] = {
        {"first group: slots 0 and 2, not slot 1 between them", {0}, {{0, 0}, {1, 0x08}, {2, 0}, {3, 0x08}}},
        {"second group: slots 1 and 3", {1}, {{0, 0x02}, {1, 0}, {2, 0x02}, {3, 0}}},
        {"both", {0, 1}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string image = test::MakeCard(dir, "card.img", InterleavedCard());
        CatalogueCard card;
        ASSERT_TRUE(card.Open(image)) << c.what;
        TestJobNotifier notifier;
        CSourceBoxCtx worker(&notifier);
        test::RunJob(worker, notifier, card.driveNumber, &card.access,
                     RecordsFromGroupRows(card.timeline, c.rows, std::string()), AVI_EVENT_UNLOCK_BY_GROUP);
        // An unlock job sends no progress, only done.
        EXPECT_EQ(notifier.Numbers(), std::vector<uint32_t>{UM_JOB_DONE}) << c.what;
        EXPECT_EQ(ReadCardState(image).locks, c.locks) << c.what;
    }
}

TEST(CardJobWorker, GroupWalkCountsSkipAndTakeDownAndTakesTheFirstRecordingForZeroAndZero) {
    recsim::CardImageSpec spec;
    spec.recordings = 6;
    spec.recording.seconds = 1;
    struct Case {
        int32_t skip, take;
        std::vector<int> deleted;  // slots (start-time order is slot order here)
    };
    // Six recordings in slot order: skip 3 take 2 deletes slots 3 and 4, skip 0 take 0 deletes
    // only the first, and skip 5 take 4 deletes only slot 5, the one left.
    for (const Case& c : {Case{3, 2, {3, 4}}, Case{0, 0, {0}}, Case{5, 4, {5}}}) {
        TempDir dir;
        const std::string copy = test::MakeCard(dir, "card.img", spec);
        const CardState before = ReadCardState(copy);
        TestJobNotifier notifier;
        CSourceBoxCtx worker(&notifier);
        JobGroup group;
        group.skip = c.skip;
        group.take = c.take;
        // No catalogue: the job list is in start-time order.
        test::RunJob(worker, notifier, platform::DriveList::Instance().FindByPath(copy)->number, nullptr,
                     {group}, AVI_EVENT_DELETE_BY_GROUP);
        std::vector<int> deleted;
        for (const auto& [slot, start] : before.starts)
            if (slot < 6 && !IsRecording(copy, start)) deleted.push_back(slot);
        EXPECT_EQ(deleted, c.deleted) << "skip " << c.skip << " take " << c.take;
        EXPECT_EQ(worker.Groups().front().skip, 0);
    }
}

TEST(CardJobWorker, StartFailsWhenTheCardCannotNameTheCataloguesRecordings) {
    TempDir dir;
    const std::string image = test::MakeCard(dir, "card.img", InterleavedCard());
    CatalogueCard card;
    ASSERT_TRUE(card.Open(image));
    TestJobNotifier notifier;
    CSourceBoxCtx worker(&notifier);
    worker.SetCatalogue(&card.access);
    worker.SetGroupJob({JobGroup{}}, AVI_EVENT_DELETE_BY_GROUP);

    // Drive -1 stands for no card.
    worker.SetCardDrive(-1);
    EXPECT_FALSE(worker.Start()) << "no card";

    // A recording of the catalogue has gone from the card since the catalogue was read.
    {
        std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(ReadCardState(image).starts.at(2));
        // Zeroing RIFF at slot 2's start makes the card lose a recording the catalogue still
        // names.
        out.write("\0\0\0\0", 4);
    }
    worker.SetCardDrive(card.driveNumber);
    EXPECT_FALSE(worker.Start()) << "a catalogue recording is not on the card";
    // Neither refused Start sends any message.
    EXPECT_TRUE(notifier.Numbers().empty());
}

// Points the card's last kept table entry past the card's end; false when there is none.
bool PointLastEntryPastTheEnd(const std::string& image) {
    QDiskSystem volume;
    if (volume.Init(image) != 0) return false;
    const int64_t table = volume.TableAddress();
    volume.CloseAll();
    std::fstream card(image, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<char> bytes(kFileTableBytes);
    card.seekg(table);
    card.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Scans from the last table slot down and takes the first entry with the archive bit set and
    // neither the directory nor the reserved-high bit.
    for (int slot = static_cast<int>(kFileTableEntries) - 1; slot >= 0; --slot) {
        const auto attribute =
            static_cast<uint8_t>(bytes[slot * kDirEntryBytes + DirFileEntry::kAttributeOffset]);
        if ((attribute & kAttrArchive) == 0 || (attribute & (kAttrDirectory | kAttrReservedHigh)) != 0)
            continue;
        // Writes 0x7FFF into both halves of the entry's cluster number, far beyond a card of
        // kSmallCardSectors.
        const char farCluster[2] = {'\xFF', '\x7F'};
        for (const int offset : {DirFileEntry::kClusterHighOffset, DirFileEntry::kClusterLowOffset}) {
            card.seekp(table + slot * kDirEntryBytes + offset);
            card.write(farCluster, 2);
        }
        return card.good();
    }
    return false;
}

TEST(CardJobWorker, AnEntryPastTheCardsEndIsPassedOverAndEveryJobActsOnTheRest) {
    const int32_t events[] = {AVI_EVENT_RECORD_BY_GROUP, AVI_EVENT_UNLOCK_BY_GROUP, AVI_EVENT_REPAIR_BY_GROUP,
                              AVI_EVENT_DELETE_BY_GROUP};
    for (const int32_t event : events) {
        TempDir dir;
        const std::string image = test::MakeCard(dir, "card.img", InterleavedCard());
        ASSERT_TRUE(PointLastEntryPastTheEnd(image));
        CatalogueCard card;
        ASSERT_TRUE(card.Open(image)) << event;
        TraceCapture traces;
        TestJobNotifier notifier;
        CSourceBoxCtx worker(&notifier);
        test::RunJob(worker, notifier, card.driveNumber, &card.access,
                     RecordsFromGroupRows(card.timeline, {1}, dir.Path() + "/"), event);
        EXPECT_EQ(notifier.Count(UM_JOB_DONE), 1u) << event;
        EXPECT_EQ(notifier.Count(UM_JOB_ERROR), 0u) << event;
        // The job still knows all four recordings.
        EXPECT_EQ(worker.Recordings().size(), 4u) << event;
        bool traced = false;
        for (const std::string& text : traces.Texts())
            traced |= text.starts_with("CSourceBoxCtx: table entry ") &&
                      text.find("past the card's end") != std::string::npos;
        EXPECT_TRUE(traced) << event;
        // Unlock and delete act on slots 1 and 3 as they do on an undamaged card.
        if (event == AVI_EVENT_UNLOCK_BY_GROUP) {
            EXPECT_EQ(ReadCardState(image).locks,
                      (std::map<int, uint8_t>{{0, 0x02}, {1, 0}, {2, 0x02}, {3, 0}}));
        }
        if (event == AVI_EVENT_DELETE_BY_GROUP) {
            const CardState after = ReadCardState(image);
            EXPECT_FALSE(IsRecording(image, after.starts.at(1)));
            EXPECT_FALSE(IsRecording(image, after.starts.at(3)));
            EXPECT_TRUE(IsRecording(image, after.starts.at(0)));
        }
    }
}

TEST(CardJobWorker, NotARecorderCardIsRefused) {
    recsim::CardImageSpec spec;
    // The card gets this label in place of the one the simulator would give it; Start must refuse
    // it.
    spec.firstLabel = "NO NAME    ";
    spec.recordings = 1;
    TempDir dir;
    const std::string image = test::MakeCard(dir, "card.img", spec);
    TestJobNotifier notifier;
    CSourceBoxCtx worker(&notifier);
    worker.SetCardDrive(platform::DriveList::Instance().FindByPath(image)->number);
    worker.SetGroupJob({JobGroup{}}, AVI_EVENT_UNLOCK_BY_GROUP);
    EXPECT_FALSE(worker.Start());
}

TEST(CardJobWorker, KmlOfGroupsReadsTheCatalogueAndFailsWithoutOne) {
    TempDir dir;
    const std::string image = test::MakeCard(dir, "card.img", test::OneGroupCard(3, 1));
    CatalogueCard card;
    ASSERT_TRUE(card.Open(image));
    ASSERT_EQ(card.timeline.Groups().size(), 1u);
    const std::string folder = dir.File("out") + "/";
    std::filesystem::create_directory(folder);

    TestJobNotifier notifier;
    CSourceBoxCtx worker(&notifier);
    std::vector<JobGroup> records = RecordsFromGroupRows(card.timeline, {0}, folder);
    // The KML is written next to the group's output path, with .kml added.
    const std::string file = records.front().outputPath + ".kml";
    test::RunJob(worker, notifier, card.driveNumber, &card.access, records, AVI_EVENT_KML_BY_GROUP);
    EXPECT_EQ(notifier.Numbers(), (std::vector<uint32_t>{UM_JOB_PROGRESS, UM_JOB_PROGRESS, UM_JOB_DONE}));
    ASSERT_TRUE(std::filesystem::exists(file));
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // More than 20 lines, taken as a sign that the three recordings' fixes were written.
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 20) << "the three recordings' fixes";

    TraceCapture traces;
    TestJobNotifier alone;
    CSourceBoxCtx without(&alone);
    // A second worker with no drive and no catalogue runs the same groups.
    test::RunJob(without, alone, -1, nullptr, records, AVI_EVENT_KML_BY_GROUP);
    EXPECT_EQ(alone.Numbers(), std::vector<uint32_t>{UM_JOB_ERROR});
    // The error message carries -9.
    EXPECT_EQ(alone.Posted().front().second, -9);
    EXPECT_TRUE(traces.Contains("CSourceBoxCtx::KMLByGroup - player_inst==NULL"));
}

}  // namespace
}  // namespace qrn
