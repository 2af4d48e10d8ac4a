#pragma once
// MD5 of a password as the card stores it: 32 lowercase hexadecimal characters. Hashing goes
// through OpenSSL's libcrypto; when a step fails the result is an error text in place of the
// digest, and an error text never equals a stored digest.
#include <string>

namespace qrn {

class Cmd5Capi {
public:
    static constexpr const char* kErrorAcquiringContext = "Error acquiring context";
    static constexpr const char* kErrorCreatingHash = "Error creating hash";
    static constexpr const char* kErrorHashingData = "Error hashing data";
    static constexpr const char* kErrorGettingHashParam = "Error getting hash param";
    static constexpr std::size_t kDigestChars = 32;

    // `properties` is an OpenSSL property query choosing the provider; null takes the default
    // provider.
    explicit Cmd5Capi(const char* properties = nullptr) : m_properties(properties) {}

    // Digest of the text's bytes as they stand (the locale's encoding, UTF-8 here).
    std::string GetMD5(const std::string& text) const;
    // Digest of the first N bytes of the text's UTF-16LE form, N being its number of UTF-16
    // units: "1234" hashes "1\0" "2\0". Older cards stored passwords this way.
    std::string GetMD5Wide(const std::string& text) const;

    // Whether `text` is a digest (32 lowercase hexadecimal characters), not an error text.
    static bool IsDigest(const std::string& text);
    // UTF-16 units of a UTF-8 text; a malformed sequence gives U+FFFD per byte.
    static std::u16string ToUtf16(const std::string& utf8);

private:
    std::string Digest(const void* data, std::size_t size) const;

    const char* m_properties;
};

}  // namespace qrn
