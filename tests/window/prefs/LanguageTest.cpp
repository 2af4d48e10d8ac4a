// The language of a run: the user's locale mapped to a string table, and System/LanguageID.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "MemoryPreferenceStore.h"
#include "base/Trace.h"
#include "window/prefs/LanguagePreference.h"
#include "window/prefs/LanguageTable.h"
#include "window/prefs/LocaleLanguage.h"

namespace qrn::window::prefs {
namespace {

// Each locale string must map to the identifier of one string table. The cases show several rules:
// letter case and any codeset or "@" modifier are ignored, so "ZH_tw.utf8" still gives 1028.
// Chinese is split by region, with TW, HK and MO giving 1028 and CN, SG or a bare "zh" giving
// 2052. Every other language takes one table whatever its region. A language without a table, C,
// POSIX, an empty string or a lone separator all give 1033.
TEST(LocaleLanguageTest, MapsLocalesToTheThirteenTables) {
    const struct {
        const char* locale;
        uint16_t language;
    } cases[] = {
        {"zh_TW.UTF-8", 1028},
        {"zh_HK", 1028},
        {"zh_MO.UTF-8", 1028},
        {"zh_CN.UTF-8", 2052},
        {"zh_SG", 2052},
        {"zh", 2052},
        {"pt_BR.UTF-8", 1046},
        {"pt_PT", 1046},
        {"pt", 1046},
        {"es_ES.UTF-8", 10},
        {"es_MX", 10},
        {"ar_EG.UTF-8", 1},
        {"ar", 1},
        {"cs_CZ.UTF-8", 1029},
        {"de_AT", 1031},
        {"de_DE@euro", 1031},
        {"en_GB.UTF-8", 1033},
        {"fr_CA.UTF-8", 1036},
        {"ja_JP.eucJP", 1041},
        {"ko_KR.UTF-8", 1042},
        {"ru_UA", 1049},
        {"tr_TR.UTF-8", 1055},
        {"ZH_tw.utf8", 1028},
        // No table of their own: English.
        {"C", 1033},
        {"POSIX", 1033},
        {"C.UTF-8", 1033},
        {"it_IT.UTF-8", 1033},
        {"uk_UA", 1033},
        {"", 1033},
        {"_", 1033},
        {"@", 1033},
    };
    // The locale is streamed into the failure message so a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(LocaleLanguage::FromLocaleName(c.locale), c.language) << c.locale;
}

// Only the first of the three arguments that is neither null nor empty is mapped. An empty string
// counts as unset, and when none is set the result is 1033.
TEST(LocaleLanguageTest, TheFirstSetVariableDecides) {
    EXPECT_EQ(LocaleLanguage::FromVariables("ja_JP.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"), 1041);
    EXPECT_EQ(LocaleLanguage::FromVariables("", "de_DE.UTF-8", "fr_FR.UTF-8"), 1031);
    EXPECT_EQ(LocaleLanguage::FromVariables(nullptr, nullptr, "fr_FR.UTF-8"), 1036);
    EXPECT_EQ(LocaleLanguage::FromVariables(nullptr, "", nullptr), 1033);
}

// A stored value passes through only when it is a plain decimal from 1 to 65535 other than 1024,
// even with no table behind it, as with 1040. A missing key, the exact text "NULL", "0" and "1024"
// quietly give the user's default. Anything else that cannot be read as such a number also gives
// the default, but leaves a trace. This includes overflow, a sign, letters, lower-case "null" and
// the empty string.
TEST(LanguagePreferenceTest, NullANumberOrGarbage) {
    constexpr uint16_t kUser = 1041;
    const struct {
        const char* name;
        const char* value;  // null: no key
        uint16_t language;
        bool traced;
    } cases[] = {
        {"no key", nullptr, kUser, false},
        {"NULL", "NULL", kUser, false},
        {"a table language", "1033", 1033, false},
        {"a primary-language table", "10", 10, false},
        {"served by a primary table", "3082", 3082, false},
        {"no table at all", "1040", 1040, false},
        {"largest identifier", "65535", 65535, false},
        {"the user's default", "1024", kUser, false},
        {"zero", "0", kUser, false},
        {"too large", "65536", kUser, true},
        {"far too large", "99999999999999999999", kUser, true},
        {"negative", "-1033", kUser, true},
        {"letters", "abc", kUser, true},
        {"trailing letters", "1033x", kUser, true},
        {"lower-case null", "null", kUser, true},
        {"empty", "", kUser, true},
    };
    for (const auto& c : cases) {
        // A fresh store per case, so no case sees another's key.
        test::MemoryPreferenceStore store;
        if (c.value != nullptr) store.values[{"System", "LanguageID"}] = c.value;
        // One capture per case, so `traced` reflects only this case's Read.
        TraceCapture traces;
        EXPECT_EQ(LanguagePreference::Read(store, kUser), c.language) << c.name;
        // Only whether any trace was written is checked, not its wording.
        EXPECT_EQ(!traces.Texts().empty(), c.traced) << c.name;
    }
    // Format writes the plain decimal that Read accepts back.
    EXPECT_EQ(LanguagePreference::Format(2052), "2052");
}

// The toolbox list has exactly thirteen choices in this fixed order. Index 0 and index 11 carry
// their names in their own script.
TEST(LanguageTableTest, TheToolboxListInItsOrder) {
    const uint16_t expected[] = {14337, 2052, 1028, 1029, 1033, 1036, 1031,
                                 1041,  1042, 1046, 1049, 1034, 1055};
    // ASSERT rather than EXPECT, so the indexed loop below cannot read past a shorter list.
    ASSERT_EQ(LanguageTable::kChoices.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(LanguageTable::kChoices[i].language, expected[i]) << i;
    }
    EXPECT_EQ(LanguageTable::kChoices[0].name, "العربية");
    EXPECT_EQ(LanguageTable::kChoices[11].name, "español");

    // Every choice is served by one table of its own, and every table has one choice.
    std::set<uint16_t> served;
    // A table counts as served when a choice's language equals it, or when the choice's
    // PrimaryLanguage equals it. The set then shows that every table in kTableLanguages is reached
    // by at least one choice.
    for (const LanguageTable::Choice& choice : LanguageTable::kChoices) {
        for (const uint16_t table : LanguageTable::kTableLanguages) {
            if (table == choice.language || table == LanguageTable::PrimaryLanguage(choice.language)) {
                served.insert(table);
            }
        }
    }
    EXPECT_EQ(served.size(), LanguageTable::kTableLanguages.size());
}

// ChoiceIndex finds the choice showing a language, either directly or through a shared primary
// language. So 1 lands on choice 0 beside 14337, and both 10 and 3082 land on choice 11. 1040 has
// no choice and gives nullopt.
TEST(LanguageTableTest, TheChoiceShowingALanguage) {
    const struct {
        uint16_t language;
        std::optional<std::size_t> index;
    } cases[] = {{14337, 0}, {1, 0},   {1033, 4},  {2052, 1},
                 {1028, 2},  {10, 11}, {3082, 11}, {1040, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(LanguageTable::ChoiceIndex(c.language), c.index) << c.language;
}

}  // namespace
}  // namespace qrn::window::prefs
