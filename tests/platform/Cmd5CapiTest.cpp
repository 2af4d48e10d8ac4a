// MD5 digests of passwords as the card stores them, against digests computed elsewhere.
#include <gtest/gtest.h>

#include <string>

#include "platform/Cmd5Capi.h"

namespace qrn {
namespace {

TEST(Cmd5CapiTest, DigestsOfTheBytesAndOfTheOlderWideForm) {
    const struct {
        std::string text;
        const char* md5;
        const char* md5Wide;  // of the first N bytes of the UTF-16LE form, N = its units
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "d41d8cd98f00b204e9800998ecf8427e"},
        {"1234", "81dc9bdb52d04dc20036dbd8313ed055",
         "08985faab9f27113eef8adfc2200ac27"},  // wide: "1\0" "2\0"
        {"secret", "5ebe2294ecd0e0f08eab7690d2a6ee69", "2c0d7ee4567f7e08bfd9175b516a183c"},
        {"\xC3\xA9", "66ddcd97cfdeabb2f6fb8a999b4bc76f",
         "3406877694691ddd1dfb0aca54681407"},  // é: wide hashes E9
        // One character outside the basic plane is two UTF-16 units: the wide form hashes 3D D8.
        {"\xF0\x9F\x98\x80", "", "c6aece66ba311344132658216942344d"},
    };
    const Cmd5Capi md5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (*c.md5 != '\0') {
            EXPECT_EQ(md5.GetMD5(c.text), c.md5);
        }
        EXPECT_EQ(md5.GetMD5Wide(c.text), c.md5Wide);
        EXPECT_TRUE(Cmd5Capi::IsDigest(md5.GetMD5(c.text)));
    }
}

TEST(Cmd5CapiTest, Utf16OfMalformedTextReplacesEachBadByte) {
    EXPECT_EQ(Cmd5Capi::ToUtf16("a\xC3"), u"a\uFFFD");                      // cut short
    EXPECT_EQ(Cmd5Capi::ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");              // overlong
    EXPECT_EQ(Cmd5Capi::ToUtf16("\xED\xA0\x80x"), u"\uFFFD\uFFFD\uFFFDx");  // a surrogate
    EXPECT_EQ(Cmd5Capi::ToUtf16("\xE2\x82\xAC"), u"\u20AC");
}

// With no provider that offers MD5 the context cannot be had: the error text comes back, and
// it is never taken for a digest.
TEST(Cmd5CapiTest, CryptoFailureGivesTheErrorText) {
    const Cmd5Capi unavailable("provider=no-such-provider");
    EXPECT_EQ(unavailable.GetMD5("1234"), "Error acquiring context");
    EXPECT_EQ(unavailable.GetMD5Wide("1234"), "Error acquiring context");
    for (const char* text : {Cmd5Capi::kErrorAcquiringContext, Cmd5Capi::kErrorCreatingHash,
                             Cmd5Capi::kErrorHashingData, Cmd5Capi::kErrorGettingHashParam})
        EXPECT_FALSE(Cmd5Capi::IsDigest(text)) << text;
    EXPECT_FALSE(Cmd5Capi::IsDigest("81DC9BDB52D04DC20036DBD8313ED055"));
}

}  // namespace
}  // namespace qrn
