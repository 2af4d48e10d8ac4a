// The preferences file on disk: defaults for what is missing or unusable, round trips, and
// writes that never lose the file or the keys of others.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "TempDir.h"
#include "base/Trace.h"
#include "window/prefs/IniPreferenceStore.h"

namespace qrn::window::prefs {
namespace {

// Reads the whole file as bytes, so line ends and every other byte are compared exactly.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the text byte for byte, replacing any file at the path.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class IniPreferenceStoreTest : public ::testing::Test {
protected:
    qrn::test::TempDir m_dir;
    // The order of the fields matters: members initialise in declaration order, m_path needs
    // m_dir, and m_store needs m_path.
    std::string m_path = m_dir.File("Default_Folder.ini");
    IniPreferenceStore m_store{m_path};
};

TEST_F(IniPreferenceStoreTest, MissingFileGivesDefaultsQuietlyAndIsNotCreatedByReading) {
    TraceCapture traces;
    EXPECT_EQ(m_store.ReadString("System", "LanguageID", "NULL"), "NULL");
    EXPECT_EQ(m_store.ReadInteger("GoogleMap", "ShowInfo", 0), 0);
    EXPECT_TRUE(traces.Texts().empty());
    // Reading gives each default without a trace, and access confirms that no file was created.
    EXPECT_NE(::access(m_path.c_str(), F_OK), 0);
}

TEST_F(IniPreferenceStoreTest, EveryKeyRoundTripsThroughTheFile) {
    const struct {
        const char* section;
        const char* key;
        std::string value;
    } keys[] = {
        {"System", "LanguageID", "2052"},
        {"GoogleMap", "Enable", "1"},
        {"GoogleMap", "Select", "1"},
        {"GoogleMap", "ShowInfo", "1"},
        {"GSensor", "Enable", "0"},
        {"FolderPath", "Path", "/home/me/Dash cam; 2024, \"A\"/"},
        {"FolderPath", "Path", "/home/用户/视频/"},
    };
    // Each write is read back at once. The two FolderPath rows write the same key, so the last
    // value stored is the non-ASCII path.
    for (const auto& key : keys) {
        ASSERT_TRUE(m_store.WriteString(key.section, key.key, key.value)) << key.key;
        EXPECT_EQ(m_store.ReadString(key.section, key.key, "default"), key.value) << key.key;
    }
    // A second store on the same file sees the same values (nothing is cached).
    const IniPreferenceStore again(m_path);
    EXPECT_EQ(again.ReadString("System", "LanguageID", ""), "2052");
    EXPECT_EQ(again.ReadInteger("GoogleMap", "ShowInfo", 0), 1);
    EXPECT_EQ(again.ReadString("FolderPath", "Path", ""), "/home/用户/视频/");
}

TEST_F(IniPreferenceStoreTest, UnusableValuesGiveTheDefaultAndATrace) {
    // 259 characters is the longest value that is used, and 260 is refused. LongestWide is 259
    // characters but 777 bytes and is still used, so the limit counts characters, not bytes.
    const std::string longest(259, 'a');
    const std::string tooLong(260, 'a');
    std::string longestWide;  // 259 characters of three bytes each
    for (int i = 0; i < 259; ++i) longestWide += "中";
    WriteText(m_path,
              "[FolderPath]\n"
              "Longest=" +
                  longest + "\n" + "TooLong=" + tooLong + "\n" + "LongestWide=" + longestWide + "\n" +
                  "BadUtf8=/home/\xC3\x28/\n"
                  "Overlong=\xC0\xAF\n"
                  "Variant=@Variant(\\0\\0\\0\\n)\n"
                  "Nul=a\\0b\n");
    // The refused values are invalid UTF-8, an overlong encoding, a @Variant value and an escaped
    // NUL. Each refused read returns the default and writes a trace; an accepted read writes none.
    const struct {
        const char* key;
        bool used;
    } cases[] = {{"Longest", true},   {"TooLong", false}, {"LongestWide", true}, {"BadUtf8", false},
                 {"Overlong", false}, {"Variant", false}, {"Nul", false}};
    for (const auto& c : cases) {
        TraceCapture traces;
        const std::string value = m_store.ReadString("FolderPath", c.key, "default");
        EXPECT_EQ(value != "default", c.used) << c.key;
        EXPECT_EQ(traces.Texts().empty(), c.used) << c.key;
    }
}

TEST_F(IniPreferenceStoreTest, ValuesThatWouldNotReadBackAreNotWritten) {
    ASSERT_TRUE(m_store.WriteString("FolderPath", "Path", "/kept/"));
    // The refused values are 260 characters, a byte that is not valid UTF-8, and an embedded NUL,
    // which the explicit length 3 keeps. Each write fails and the earlier value stays.
    for (const std::string& value : {std::string(260, 'x'), std::string("\xFF"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(m_store.WriteString("FolderPath", "Path", value));
    }
    EXPECT_EQ(m_store.ReadString("FolderPath", "Path", ""), "/kept/");
}

TEST_F(IniPreferenceStoreTest, AFileThatIsNoRegularFileGivesDefaultsAndIsLeftAlone) {
    // With a folder at the file's path, reading gives the default with a trace and writing fails;
    // stat then shows the folder is still there.
    ASSERT_EQ(::mkdir(m_path.c_str(), 0755), 0);
    {
        TraceCapture traces;
        EXPECT_EQ(m_store.ReadString("System", "LanguageID", "NULL"), "NULL");
        EXPECT_FALSE(traces.Texts().empty());
        EXPECT_FALSE(m_store.WriteString("System", "LanguageID", "1033"));
    }
    struct stat info {};
    ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    // A pipe in the file's place must not stall the reader.
    const std::string pipe = m_dir.File("pipe.ini");
    // Opening a FIFO that has no writer blocks an ordinary open for reading; the read must return
    // the default instead.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const IniPreferenceStore pipeStore(pipe);
    EXPECT_EQ(pipeStore.ReadString("System", "LanguageID", "NULL"), "NULL");
}

TEST_F(IniPreferenceStoreTest, AnOversizedFileIsNotRead) {
    // The kMaxFileBytes semicolons push the file past the limit even though the wanted key comes
    // first, so the read gives the default and the write fails.
    WriteText(m_path, "[System]\nLanguageID=1041\n" + std::string(IniPreferenceStore::kMaxFileBytes, ';'));
    EXPECT_EQ(m_store.ReadString("System", "LanguageID", "NULL"), "NULL");
    EXPECT_FALSE(m_store.WriteString("System", "LanguageID", "1033"));
}

TEST_F(IniPreferenceStoreTest, WritingKeepsOtherLinesAndTheFileMode) {
    WriteText(m_path, "; written by hand\n[GoogleMap]\nEnable=1\nZoom=12\n[Other]\nx=1\n");
    ASSERT_EQ(::chmod(m_path.c_str(), 0600), 0);
    // Only the Enable line may change. The hand-written comment, the other key and the other
    // section stay byte for byte, and the 0600 mode survives the rewrite.
    ASSERT_TRUE(m_store.WriteString("GoogleMap", "Enable", "0"));
    EXPECT_EQ(ReadText(m_path), "; written by hand\n[GoogleMap]\nEnable=0\nZoom=12\n[Other]\nx=1\n");
    struct stat info {};
    ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(IniPreferenceStoreTest, TheFirstWriteCreatesTheFileAndItsFolders) {
    const std::string nested = m_dir.File("config/QRNPlayer/Default_Folder.ini");
    IniPreferenceStore store(nested);
    EXPECT_EQ(store.ReadString("System", "LanguageID", "NULL"), "NULL");
    // The write creates the missing folders with mode 0700, and the file holds only the one
    // section and key, with "\n" line ends.
    ASSERT_TRUE(store.WriteString("System", "LanguageID", "1049"));
    EXPECT_EQ(ReadText(nested), "[System]\nLanguageID=1049\n");
    struct stat info {};
    ASSERT_EQ(::stat(m_dir.File("config/QRNPlayer").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(IniPreferenceStoreTest, AWriteUnderARegularFileFails) {
    WriteText(m_dir.File("file"), "not a folder");
    IniPreferenceStore store(m_dir.File("file/Default_Folder.ini"));
    // A regular file where a folder is needed makes the write fail and leaves that file unchanged.
    EXPECT_FALSE(store.WriteString("System", "LanguageID", "1033"));
    EXPECT_EQ(ReadText(m_dir.File("file")), "not a folder");
}

TEST_F(IniPreferenceStoreTest, AWriteThroughALinkReplacesTheLinkedFile) {
    const std::string real = m_dir.File("real.ini");
    WriteText(real, "[System]\nLanguageID=1033\n");
    // m_path becomes a symbolic link. After the write, lstat still sees the link and the new text
    // is in the target file.
    ASSERT_EQ(::symlink(real.c_str(), m_path.c_str()), 0);
    ASSERT_TRUE(m_store.WriteString("System", "LanguageID", "1031"));
    struct stat info {};
    ASSERT_EQ(::lstat(m_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadText(real), "[System]\nLanguageID=1031\n");
}

TEST_F(IniPreferenceStoreTest, IntegersAreReadLikeThePlatformReadsThem) {
    // The expected integers follow a fixed pattern. A number with spaces before it and text after
    // it reads as 42. A negative number reads as 0. Text without digits, an empty value or a
    // missing key gives the default 7. A number past the int range is clamped to 2147483647.
    WriteText(m_path, "[GoogleMap]\nA=1\nB= 42xyz\nC=-3\nD=yes\nE=99999999999\nF=\n");
    const struct {
        const char* key;
        int expected;
    } cases[] = {{"A", 1}, {"B", 42}, {"C", 0}, {"D", 7}, {"E", 2147483647}, {"F", 7}, {"Missing", 7}};
    for (const auto& c : cases) EXPECT_EQ(m_store.ReadInteger("GoogleMap", c.key, 7), c.expected) << c.key;
}

}  // namespace
}  // namespace qrn::window::prefs
