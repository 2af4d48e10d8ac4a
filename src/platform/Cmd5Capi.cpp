/*
 * Computes MD5 digests through OpenSSL's EVP interface and writes them as lowercase hex text,
 * either over a string's own bytes or over a truncated UTF-16LE form of it. Both public hashers go
 * through Digest, which fetches the MD5 algorithm under the object's property query on each call.
 * ToUtf16 supplies the wide form, and IsDigest tells a real digest from the error texts that
 * Digest returns in its place.
 */
#include "platform/Cmd5Capi.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace qrn {
namespace {

// These deleters free the fetched algorithm and the context on every return path of Digest,
// including the early error returns.
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct MdFree {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

}  // namespace

std::string Cmd5Capi::Digest(const void* data, std::size_t size) const {
    // The algorithm is fetched anew on each call, so no algorithm object is shared between calls.
    std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "MD5", m_properties));
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    if (!md || !context) return kErrorAcquiringContext;
    if (EVP_DigestInit_ex(context.get(), md.get(), nullptr) != 1) return kErrorCreatingHash;
    if (EVP_DigestUpdate(context.get(), data, size) != 1) return kErrorHashingData;
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    // MD5 always yields 16 bytes, so any other length counts as a failure and is not formatted.
    if (EVP_DigestFinal_ex(context.get(), hash, &hashLength) != 1 || hashLength != 16)
        return kErrorGettingHashParam;
    std::string text;
    text.reserve(kDigestChars);
    for (unsigned int i = 0; i < hashLength; ++i) {
        char pair[3];
        // Each byte becomes two hex characters, so 16 bytes give the 32 characters that IsDigest
        // expects.
        std::snprintf(pair, sizeof pair, "%02x", hash[i]);
        text += pair;
    }
    return text;
}

std::string Cmd5Capi::GetMD5(const std::string& text) const {
    return Digest(text.data(), text.size());
}

std::string Cmd5Capi::GetMD5Wide(const std::string& text) const {
    const std::u16string wide = ToUtf16(text);
    std::vector<uint8_t> bytes;
    bytes.reserve(wide.size() * 2);
    // The low byte comes first, which gives the little-endian layout: 'A' (0x0041) becomes 0x41
    // 0x00.
    for (char16_t unit : wide) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    // Only as many bytes as there are characters: the older cards' way, kept so that their
    // passwords still open them.
    return Digest(bytes.data(), wide.size());
}

bool Cmd5Capi::IsDigest(const std::string& text) {
    if (text.size() != kDigestChars) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::u16string Cmd5Capi::ToUtf16(const std::string& utf8) {
    std::u16string out;
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        uint32_t code = 0;
        std::size_t extra = 0;
        uint32_t minimum = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F, extra = 1, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F, extra = 2, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07, extra = 3, minimum = 0x10000;
        } else {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text is refused, because every byte it would read
        // must lie before n.
        bool valid = i + extra < n;
        for (std::size_t k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms (below the minimum for their length), values past U+10FFFF and surrogate
        // values are refused. Only the lead byte is consumed, so any continuation bytes after it
        // then each fall to the else branch and give their own U+FFFD.
        if (!valid || code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // A code point beyond the BMP becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // which gives 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return out;
}

}  // namespace qrn
