// Snapshots through the facade: names from the frame's time, the manual name, the GPS tags and
// the channel half.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ControlTestSupport.h"
#include "TestSupport.h"
#include "base/StringTable.h"
#include "base/TextIds.h"

namespace qrn::test {
namespace {

// A JPEG starts with the bytes FF D8; `in` must still be good after the read, so a file shorter
// than two bytes fails.
bool IsJpeg(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[2] = {};
    in.read(reinterpret_cast<char*>(head), 2);
    return in && head[0] == 0xFF && head[1] == 0xD8;
}

// Opens recording 0 of `spec` alone: frame 0 is on screen and the engine is stopped.
std::string OpenOneRecording(Facade& facade, const TempDir& dir, const recsim::RecordingSpec& spec) {
    // LoadFile returns the count it loaded, which must be 1, and the engine must then hold the
    // recording open.
    const std::string path = WriteRecordings(dir, spec, 1).front();
    EXPECT_NE(facade.engine, nullptr);
    facade.engine->SetSourceKind(RecordingCatalogue::kSourceFiles);
    EXPECT_EQ(facade.engine->LoadFile(path), 1);
    EXPECT_TRUE(facade.engine->IsOpen());
    return path;
}

// Automatic names are the frame's date and time as year-month-day digits, then hour, minute and
// second joined by dashes; a second and third snapshot of the same second get -1 and -2.
TEST(Snapshot, AutomaticNamesCountUpWithinOneSecond) {
    TempDir dir;
    Facade facade;
    recsim::RecordingSpec spec;
    spec.width = 640, spec.height = 480, spec.seconds = 1;
    spec.year = 2026, spec.month = 7, spec.day = 14, spec.hour = 16, spec.minute = 5, spec.second = 9;
    OpenOneRecording(facade, dir, spec);

    const std::string folder = dir.File("shots") + "/";
    // With automatic naming, the path is a folder ending in "/", and it must already exist.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // Paused on a frame, each request is taken at once by the repaint it triggers.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(facade.control.TakeSnapshot(true, folder), 1);
    for (const char* name : {"20260714-16-05-09.jpg", "20260714-16-05-09-1.jpg", "20260714-16-05-09-2.jpg"})
        EXPECT_TRUE(IsJpeg(folder + name)) << name;
    // Exactly three files must be in the folder, so no other file was left beside the snapshots.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 3);
    // A taken request clears snapshotRequest, and a saved snapshot turns the banner on.
    EXPECT_FALSE(facade.control.Settings().snapshotRequest.load());
    EXPECT_TRUE(facade.control.Settings().bannerOn.load());
}

// ".jpg" is appended only when the name does not already end with it: "x.jpg.old" holds ".jpg" but
// not at its end, and it is still written as given.
TEST(Snapshot, ManualNamesGetJpgOnlyWhenTheyLackIt) {
    TempDir dir;
    Facade facade;
    recsim::RecordingSpec spec;
    spec.width = 640, spec.height = 480, spec.seconds = 1;
    OpenOneRecording(facade, dir, spec);

    const struct {
        std::string given;
        std::string written;
    } cases[] = {{dir.File("front.jpg"), dir.File("front.jpg")},
                 {dir.File("rear"), dir.File("rear.jpg")},
                 {dir.File("x.jpg.old"), dir.File("x.jpg.old")}};
    for (const auto& c : cases) {
        ASSERT_EQ(facade.control.TakeSnapshot(false, c.given), 1);
        EXPECT_TRUE(IsJpeg(c.written)) << c.given;
    }
}

TEST(Snapshot, OneThatCannotBeWrittenReachesTheWindow) {
    TempDir dir;
    Facade facade;
    recsim::RecordingSpec spec;
    spec.width = 640, spec.height = 480, spec.seconds = 1;
    spec.year = 2026, spec.month = 7, spec.day = 14, spec.hour = 16, spec.minute = 5, spec.second = 9;
    OpenOneRecording(facade, dir, spec);
    // A path below a plain file cannot be created, whatever rights the test runs with.
    const std::string file = dir.File("plain");
    // The plain file's path with a "/" after it names a folder that cannot exist.
    std::ofstream(file) << "not a folder";

    const struct {
        bool autoName;
        std::string path;
        std::string written;
    } cases[] = {{false, file + "/front.jpg", file + "/front.jpg"},
                 {false, file + "/rear", file + "/rear.jpg"},
                 {true, file + "/", file + "/20260714-16-05-09.jpg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The banner is cleared before each case, so the check below shows that this failed
        // snapshot did not set it.
        facade.control.Settings().bannerOn.store(false);
        // The request is still accepted (1); the failure only arrives later, as a
        // UM_SNAPSHOT_FAILED notification.
        ASSERT_EQ(facade.control.TakeSnapshot(c.autoName, c.path), 1);
        const auto failed = facade.Await(UM_SNAPSHOT_FAILED);
        ASSERT_TRUE(failed);
        // The notification's value is a text id that StringTable holds, and its payload is the
        // path it tried, with ".jpg" added or the automatic name filled in.
        EXPECT_EQ(failed->value, kTextSnapshotNotSaved);
        EXPECT_TRUE(StringTable::Has(static_cast<int32_t>(failed->value)));
        EXPECT_EQ(failed->PayloadAs<PayloadOf<UM_SNAPSHOT_FAILED>>(), std::optional<std::string>(c.written));
        EXPECT_FALSE(facade.control.Settings().snapshotRequest.load()) << "the request is not retried";
        EXPECT_FALSE(facade.control.Settings().bannerOn.load()) << "no \"file save ok\" banner";
    }

    // The next snapshot into a writable folder is saved and tells of no failure.
    ASSERT_EQ(facade.control.TakeSnapshot(false, dir.File("saved.jpg")), 1);
    EXPECT_TRUE(IsJpeg(dir.File("saved.jpg")));
    // After a success, no failure notification may be queued.
    EXPECT_FALSE(facade.notifications.TakeNumber(UM_SNAPSHOT_FAILED, std::chrono::milliseconds(0)));
}

TEST(Snapshot, RequestsAreRefusedWithoutAPathOrWhileOneWaits) {
    YQCtrl control;  // no engine: nothing is shown, so the request waits
    // An empty path is refused (0). The first real request is accepted (1), and with no engine to
    // show a frame it stays pending, so a second is refused.
    EXPECT_EQ(control.TakeSnapshot(true, ""), 0);
    EXPECT_EQ(control.TakeSnapshot(true, "/tmp/"), 1);
    EXPECT_EQ(control.TakeSnapshot(true, "/tmp/"), 0);
}

TEST(Snapshot, AFrameWithAFixIsTaggedAndAChannelHalfIsReencoded) {
    TempDir dir;
    // Two-camera recordings are played from cards (the file catalogue leaves them out).
    recsim::CardImageSpec spec;
    spec.recordings = 1;
    // A 1280-wide frame holds two 640-wide camera pictures side by side.
    spec.recording.width = 1280, spec.recording.height = 480, spec.recording.seconds = 1;
    const std::string card = MakeCard(dir, "card.img", spec);
    Facade facade;
    ASSERT_NE(facade.engine, nullptr);
    ASSERT_EQ(facade.control.OpenSource({SourceForm::kCard, {card}, ""}).recordings, 1);
    ASSERT_EQ(facade.engine->PlayIndex(0), 0);
    // Whether the simulator's first fix is valid decides whether a GPS latitude tag is expected in
    // both files.
    const bool fix = recsim::SideDataMaker::FixStatus(0, 0) != 'V';

    const std::string whole = dir.File("whole.jpg");
    ASSERT_EQ(facade.control.TakeSnapshot(false, whole), 1);
    // With the right-half view, the snapshot is re-encoded at that half's size, 640 by 480.
    facade.control.SetChannelView(kViewRightHalf);
    const std::string right = dir.File("right.jpg");
    ASSERT_EQ(facade.control.TakeSnapshot(false, right), 1);

    // ffprobe prints the stream's width and height as "width,height".
    const CommandResult size =
        RunCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + right + "'");
    EXPECT_EQ(size.out, "640,480\n");
    for (const std::string& path : {whole, right}) {
        // With -s3, exiftool prints only the tag's value, and nothing when the tag is missing.
        const CommandResult tags = RunCommand("exiftool -s3 -GPSLatitudeRef '" + path + "'");
        EXPECT_EQ(tags.exitCode, 0) << path;
        EXPECT_EQ(tags.out, fix ? "North\n" : "") << path;
    }
}

}  // namespace
}  // namespace qrn::test
