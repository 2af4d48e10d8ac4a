// Where the preferences file is: beside the executable only when a writable folder already
// holds one, else in the user's configuration folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "TempDir.h"
#include "window/prefs/PreferencesLocation.h"

namespace qrn::window::prefs {
namespace {

// The fixture creates a "bin" folder in a temporary directory to act as the executable's folder,
// given with a trailing slash. The configuration and home folders point into the same directory
// but are never created here.
class PreferencesLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder must be created for each test, since FilePath checks the real file system.
        ASSERT_EQ(::mkdir(m_programFolder.c_str(), 0755), 0);
        m_environment.executableFolder = m_programFolder + "/";
        m_environment.xdgConfigHome = m_dir.File("xdg");
        m_environment.home = m_dir.File("home");
    }
    void PutFileBesideTheProgram() const {
        std::ofstream(m_programFolder + "/Default_Folder.ini") << "[System]\n";
    }

    qrn::test::TempDir m_dir;
    // `m_dir` is declared before this member, so it is constructed first and File can be called
    // here.
    std::string m_programFolder = m_dir.File("bin");
    PreferencesLocation::Environment m_environment;
};

TEST_F(PreferencesLocationTest, BesideTheProgramWhenItsFolderAlreadyHoldsOne) {
    PutFileBesideTheProgram();
    // An existing file in a writable program folder wins over the configuration folder.
    EXPECT_EQ(PreferencesLocation::FilePath(m_environment), m_programFolder + "/Default_Folder.ini");
}

// No file lies beside the program. An absolute configuration home gets a "QRNPlayer" subfolder. An
// empty or relative one is passed over for ".config" under the home folder.
TEST_F(PreferencesLocationTest, ConfigurationFolderOtherwise) {
    const struct {
        const char* name;
        std::string xdgConfigHome;
        std::string expected;
    } cases[] = {
        {"set", m_dir.File("xdg/"), m_dir.File("xdg/QRNPlayer/Default_Folder.ini")},
        {"unset", "", m_dir.File("home/.config/QRNPlayer/Default_Folder.ini")},
        {"relative", "relative/xdg", m_dir.File("home/.config/QRNPlayer/Default_Folder.ini")},
    };
    for (const auto& c : cases) {
        m_environment.xdgConfigHome = c.xdgConfigHome;
        EXPECT_EQ(PreferencesLocation::FilePath(m_environment), c.expected) << c.name;
    }
}

// Only a regular file counts; a folder with the same name is ignored.
TEST_F(PreferencesLocationTest, AFolderOfThatNameBesideTheProgramIsNoPreferencesFile) {
    ASSERT_EQ(::mkdir((m_programFolder + "/Default_Folder.ini").c_str(), 0755), 0);
    EXPECT_EQ(PreferencesLocation::FilePath(m_environment), m_dir.File("xdg/QRNPlayer/Default_Folder.ini"));
}

TEST_F(PreferencesLocationTest, ConfigurationFolderWhenTheProgramsFolderIsReadOnly) {
    // Folder permissions do not stop the superuser, so the read-only case cannot be shown then.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write into any folder";
    PutFileBesideTheProgram();
    ASSERT_EQ(::chmod(m_programFolder.c_str(), 0555), 0);
    const std::string path = PreferencesLocation::FilePath(m_environment);
    ::chmod(m_programFolder.c_str(), 0755);
    EXPECT_EQ(path, m_dir.File("xdg/QRNPlayer/Default_Folder.ini"));
}

// On the real process, the folder must end in a slash and hold this test binary, which must be
// executable.
TEST_F(PreferencesLocationTest, ThisProcessHasAnExecutableFolder) {
    const PreferencesLocation::Environment environment = PreferencesLocation::OfThisProcess();
    ASSERT_FALSE(environment.executableFolder.empty());
    EXPECT_EQ(environment.executableFolder.back(), '/');
    EXPECT_EQ(::access((environment.executableFolder + "window_prefs_tests").c_str(), X_OK), 0);
}

}  // namespace
}  // namespace qrn::window::prefs
