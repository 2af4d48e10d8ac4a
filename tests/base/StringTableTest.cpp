// The compiled-in string tables: the English table parses cleanly and holds every text the core
// and qrn refer to by id, exactly as the user sees it; every other language holds the same ids
// with the same conversions; the parser's escapes and faults; filling a text; the lookup's
// language fallbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/StringTable.h"
#include "base/TextIds.h"

namespace qrn {
namespace {

// Every id looked up must show something, so the English table must parse with no faults, hold at
// least 150 entries and have no empty text.
TEST(StringTableTest, TheEnglishTableParsesWithoutFaults) {
    const StringTable::Parsed* english = StringTable::Table(StringTable::kEnglish);
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->errors, std::vector<std::string>{});
    EXPECT_GE(english->texts.size(), 150u);
    for (const auto& [id, text] : english->texts) EXPECT_FALSE(text.empty()) << id;
}

TEST(StringTableTest, TheIdsTheCoreAndQrnUseHoldTheirTexts) {
    // Blanks, "!!", line breaks and backslashes are part of the texts.
    const struct {
        int32_t id;
        const char* text;
    } cases[] = {
        {kTextWarning, "Warning"},
        {kTextLockedSuffix, " -Locked"},
        {kTextDamagedSuffix, " -Damaged"},
        {kTextNoVideoData, "Disk data error or no video data!!"},
        {kTextCardLocked, "Please make sure your SD Card is UNLocked !!"},
        {kTextDiskCapacity, "Make sure the disk capacity is adequate !!"},
        {kTextSnapshotNotSaved, "The snapshot could not be saved: %s"},
        {314, "Please make sure your disk is %c:\\ ."},
        {327, "You haven't selected the default directory.\nThe backup task cannot be performed."},
        {333, "Initialization failed.\n\nPossibly display resolution too low."},
        {337, "Longtude : "},
        {357, "No Privilege, Request Administrator Privilege!!!"},
        {32798, "FILE"},
        {kTextWrongPassword, "Wrong password !!"},
        {kTextRemoveFormatDone,
         "Remove format finished and this program will close.\n\nPlease remove the SD card, and then re-plug "
         "in."},
        {kTextOff, "Off"},
        {kTextTimeZoneList, "(GMT-12) International Date Line West"},
        {kTextTimeZoneList + 24, "(GMT+12) Wellington Standard Time"},
        {kTextDriveEntry, "%s — %.1f GB"},
        {kTextBinFilter, "BIN files(*.bin)|*.bin;bin|*.*|"},
        {kTextEstimateMiB, "%d  MB"},
        {kTextUnknownEndTime, "??: ??: ??"},
        {kTextRotationTooltip, "%s 180°"},
        {kTextMinimise, "Minimise"},
    };
    // Text without a language serves the English texts listed above. kTextTimeZoneList + 24
    // reaches the twenty-fifth entry counted from that id.
    for (const auto& c : cases) EXPECT_EQ(StringTable::Text(c.id), c.text) << c.id;
}

TEST(StringTableTest, ParsingReportsEachFaultyLineAndKeepsTheRest) {
    const StringTable::Parsed parsed = StringTable::Parse(
        "# a comment\n"
        "\n"
        "1\tone\\ttab\\\\\r\n"
        "2\tno tab follows\n"
        "two\ttext\n"
        "3 text without a tab\n"
        "4\tbad \\q escape\n"
        "5\tends in a backslash\\\n"
        "2\tagain\n"
        "0\tzero\n"
        "65536\ttoo large\n"
        "6\t\n"
        "7\tlast line without a break");
    EXPECT_EQ(parsed.texts,
              (std::map<int32_t, std::string>{
                  {1, "one\ttab\\"}, {2, "no tab follows"}, {6, ""}, {7, "last line without a break"}}));
    // Line numbers count from 1 and include comment and blank lines. Ids 0 and 65536 are refused
    // with the same message as the word "two".
    EXPECT_EQ(parsed.errors, (std::vector<std::string>{
                                 "line 5: bad id \"two\"",
                                 "line 6: no tab after the id",
                                 "line 7: bad escape in the text of id 4",
                                 "line 8: bad escape in the text of id 5",
                                 "line 9: duplicate id 2",
                                 "line 10: bad id \"0\"",
                                 "line 11: bad id \"65536\"",
                             }));
}

// Conversions lists each printf conversion as written, with its flags, width, precision and
// length. "%%" is skipped, and a lone trailing "%" is kept as "%".
TEST(StringTableTest, ConversionsAreListedInOrderAsWritten) {
    const struct {
        const char* format;
        std::vector<std::string> conversions;
    } cases[] = {
        {"no conversion", {}},
        {"%s%d kB/sec  %s%d kB/sec", {"%s", "%d", "%s", "%d"}},
        {"100%% done: %.3f%s", {"%.3f", "%s"}},
        {"%03d%s|%-5c|%lu|%3.1f   ", {"%03d", "%s", "%-5c", "%lu", "%3.1f"}},
        {"Please make sure your disk is %c:\\ .", {"%c"}},
        {"ends in a lone %", {"%"}},
    };
    for (const auto& c : cases) EXPECT_EQ(StringTable::Conversions(c.format), c.conversions) << c.format;
}

TEST(StringTableTest, FormatFillsTheTextAndWithDriveNamesTheDrive) {
    // The arguments fill the conversions in order: two "%s%d" pairs give "Read speed :4000 kB/sec
    // Write speed :131072 kB/sec".
    EXPECT_EQ(StringTable::Format(kTextSpeedResult, StringTable::kEnglish, "Read speed :", 4000,
                                  "Write speed :", 131072),
              "Read speed :4000 kB/sec  Write speed :131072 kB/sec");
    EXPECT_EQ(StringTable::Format(kTextSnapshotNotSaved, StringTable::kEnglish, "/tmp/a.jpg"),
              "The snapshot could not be saved: /tmp/a.jpg");
    // With no arguments, Format in German (1031) gives exactly German's plain text.
    EXPECT_EQ(StringTable::Format(kTextWarning, 1031), StringTable::Text(kTextWarning, 1031));

    const struct {
        const char* text;
        const char* filled;
    } cases[] = {
        {"Please make sure your disk is %c:\\ .", "Please make sure your disk is /dev/sdb ."},
        {"disk %c here", "disk /dev/sdb here"},
        {"no drive", "no drive"},
    };
    // WithDrive replaces "%c" along with a following ":\" when there is one, so the drive-letter
    // pattern becomes a path. A text without "%c" is unchanged.
    for (const auto& c : cases) EXPECT_EQ(StringTable::WithDrive(c.text, "/dev/sdb"), c.filled) << c.text;
    EXPECT_EQ(StringTable::WithDrive(StringTable::Text(kTextMakeSureDisk), "card.img"),
              "Please make sure your disk is card.img .");
}

// Every language a user can choose has its own complete table: every id of English, nothing
// else, and texts that fill as English fills them (the same printf conversions in the same
// order, the same line breaks, the blanks at either end that the window's layouts rely on).
TEST(StringTableTest, EveryLanguageCarriesEveryEnglishTextWithItsConversions) {
    // The thirteen table languages, by Windows language id in ascending order, as Languages must
    // return them.
    const std::vector<uint16_t> languages = {1,    10,   1028, 1029, 1031, 1033, 1036,
                                             1041, 1042, 1046, 1049, 1055, 2052};
    EXPECT_EQ(StringTable::Languages(), languages);
    const StringTable::Parsed* english = StringTable::Table(StringTable::kEnglish);
    ASSERT_NE(english, nullptr);
    const auto blankAt = [](const std::string& text, bool front) {
        // A blank at either end counts only for a non-empty text.
        return !text.empty() && (front ? text.front() : text.back()) == ' ';
    };
    for (const uint16_t language : languages) {
        const StringTable::Parsed* table = StringTable::Table(language);
        ASSERT_NE(table, nullptr) << language;
        EXPECT_EQ(table->errors, std::vector<std::string>{}) << language;
        // This is the reverse check: a translation may not add ids that English lacks.
        for (const auto& [id, text] : table->texts)
            EXPECT_TRUE(english->texts.count(id) == 1) << language << ": id " << id << " is not English's";
        for (const auto& [id, englishText] : english->texts) {
            const auto found = table->texts.find(id);
            if (found == table->texts.end()) {
                ADD_FAILURE() << language << ": id " << id << " is missing";
                continue;
            }
            const std::string& text = found->second;
            EXPECT_FALSE(text.empty()) << language << ": id " << id;
            // The same arguments are passed to whichever language's format, so a translation must
            // keep English's conversions in order. For example, "%s%d kB/sec  %s%d kB/sec" must
            // still yield %s, %d, %s, %d.
            EXPECT_EQ(StringTable::Conversions(text), StringTable::Conversions(englishText))
                << language << ": id " << id << " \"" << text << "\"";
            // Translations must keep English's count of line breaks.
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
                      std::count(englishText.begin(), englishText.end(), '\n'))
                << language << ": id " << id;
            EXPECT_EQ(blankAt(text, true), blankAt(englishText, true)) << language << ": id " << id;
            EXPECT_EQ(blankAt(text, false), blankAt(englishText, false)) << language << ": id " << id;
        }
    }
}

TEST(StringTableTest, ALanguageWithoutATableIsServedByItsPrimaryLanguageOrEnglish) {
    // Arabic and Spanish are stored under their primary language; a language of none of the
    // thirteen (British English, Italian, European Portuguese) is served by English.
    const struct {
        uint16_t language;
        uint16_t served;
    } cases[] = {{1033, 1033}, {2057, 1033}, {1031, 1031}, {1, 1},       {14337, 1},   {0x0C01, 1},
                 {1034, 10},   {3082, 10},   {1040, 1033}, {2070, 1033}, {2052, 2052}, {0, 1033}};
    // 14337 and 0x0C01 share primary language 1 with Arabic's table, and 1034 and 3082 share 10
    // with Spanish. 2057, 1040 and 2070 find no table for themselves or their primary language, so
    // they fall to 1033, as 0 does.
    for (const auto& c : cases) {
        EXPECT_EQ(StringTable::TableLanguage(c.language), c.served) << c.language;
        EXPECT_EQ(StringTable::Text(kTextNoVideoData, c.language),
                  StringTable::Text(kTextNoVideoData, c.served));
    }
    // German's text differs from what the default lookup gives, so the default does not serve
    // German.
    EXPECT_NE(StringTable::Text(kTextNoVideoData, 1031), StringTable::Text(kTextNoVideoData));
    // Id 99 is in no table: Has is false, and Text gives an empty string instead of failing.
    EXPECT_TRUE(StringTable::Has(kTextWarning));
    EXPECT_FALSE(StringTable::Has(99));
    EXPECT_EQ(StringTable::Text(99), "");
}

}  // namespace
}  // namespace qrn
