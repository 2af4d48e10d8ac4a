/*
 * These tests check how JobOutputNames picks output paths for one job and moves finished partial
 * files onto them. Claim reserves a name and adds " (n)" before the file name's extension when the
 * name was already handed out or a file or partial file already holds it. PartialOf gives the
 * working path that a claimed name is written through. Publish renames that partial onto the
 * claimed name, or onto the next free one, and records the result in Written. A partial file that
 * cannot be published, or that is left on purpose, is listed once in LeftPartial.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "jobs/JobOutputNames.h"

namespace qrn {
namespace {

using test::TempDir;

// Reads the whole file into a string; a missing file fails to open, and the read then yields an
// empty string.
std::string Contents(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(JobOutputNames, NumbersGoBeforeTheExtensionOfTheFileNameOnly) {
    TempDir dir;
    // The folder name holds a dot, so a suffix placed before the last dot of the whole path would
    // land inside "trip.2026"; the cases show the suffix goes into the file name only.
    const std::string folder = dir.File("trip.2026");
    std::filesystem::create_directory(folder);
    struct Case {
        std::string wanted, second;
    };
    const Case cases[] = {
        {folder + "/G-0.avi", folder + "/G-0 (2).avi"},
        {folder + "/Gps_Log.kml", folder + "/Gps_Log (2).kml"},
        {folder + "/plain", folder + "/plain (2)"},
        {folder + "/.hidden", folder + "/.hidden (2)"},
    };
    for (const Case& c : cases) {
        // A fresh object per case makes the first Claim return the wanted path unchanged, so the
        // second Claim shows the " (2)" form.
        JobOutputNames names;
        EXPECT_EQ(names.Claim(c.wanted), c.wanted);
        EXPECT_EQ(names.Claim(c.wanted), c.second) << "handed out once per job";
    }
}

TEST(JobOutputNames, PublishNeverReplacesANameThatAppearedMeanwhile) {
    TempDir dir;
    const std::string wanted = dir.File("out.avi");
    JobOutputNames names;
    const std::string claimed = names.Claim(wanted);
    ASSERT_EQ(claimed, wanted);
    // The partial holds the job's bytes; then a file appears at the claimed name after Claim.
    // Publish must keep that file and move the partial to "out (2).avi".
    std::ofstream(JobOutputNames::PartialOf(claimed)) << "backup";
    std::ofstream(wanted) << "someone else's";

    EXPECT_EQ(names.Publish(claimed), dir.File("out (2).avi"));
    EXPECT_EQ(Contents(wanted), "someone else's");
    EXPECT_EQ(Contents(dir.File("out (2).avi")), "backup");
    EXPECT_FALSE(std::filesystem::exists(JobOutputNames::PartialOf(claimed)));
    EXPECT_EQ(names.Written(), std::vector<std::string>{dir.File("out (2).avi")});

    // A partial file that cannot be renamed (it is gone) is reported, not taken as written.
    const std::string lost = names.Claim(dir.File("lost.avi"));
    EXPECT_EQ(names.Publish(lost), "");
    EXPECT_EQ(names.Written().size(), 1u);
    EXPECT_EQ(names.LeftPartial(), std::vector<std::string>{JobOutputNames::PartialOf(lost)});
}

TEST(JobOutputNames, LeftPartialFilesAreReportedOnce) {
    TempDir dir;
    JobOutputNames names;
    const std::string claimed = names.Claim(dir.File("cut.avi"));
    // Nothing has been written yet, so this call records nothing; once the partial exists, two
    // calls still list it only once.
    names.LeavePartial(claimed);
    EXPECT_TRUE(names.LeftPartial().empty()) << "nothing was written";
    std::ofstream(JobOutputNames::PartialOf(claimed)) << "cut short";
    names.LeavePartial(claimed);
    names.LeavePartial(claimed);
    EXPECT_EQ(names.LeftPartial(), std::vector<std::string>{JobOutputNames::PartialOf(claimed)});
    // A new object with no claims still skips "cut.avi", because the leftover partial file on disk
    // counts as taking the name.
    EXPECT_EQ(JobOutputNames().Claim(claimed), dir.File("cut (2).avi")) << "a partial file takes its name";
}

}  // namespace
}  // namespace qrn
