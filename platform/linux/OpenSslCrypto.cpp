#include "platform/linux/OpenSslCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

namespace brelo {
namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// OpenSSL counts in int; larger inputs are refused rather than truncated.
bool fitsInt(std::size_t size) noexcept
{
    return size <= static_cast<std::size_t>(INT_MAX);
}

bool randomFill(std::span<std::uint8_t> out) noexcept
{
    return fitsInt(out.size()) && RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

// The combined form splits into these three parts.
struct Box {
    ByteView nonce;
    ByteView ciphertext;
    ByteView tag;
};

Box split(ByteView box) noexcept
{
    const std::size_t textSize = box.size() - Crypto::overhead;
    return {box.first(Crypto::nonceSize), box.subspan(Crypto::nonceSize, textSize), box.last(Crypto::tagSize)};
}

int base64Value(char c) noexcept
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// EVP_DecodeBlock skips surrounding white space and does not look at the padding, so
// the text is checked to be exactly what the encoder would produce first.
std::optional<std::size_t> canonicalPadding(std::string_view text) noexcept
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    const std::string_view digits = text.substr(0, text.size() - padding);
    for (const char c : digits) {
        if (base64Value(c) < 0) {
            return std::nullopt;
        }
    }
    if (padding > 0) {
        // The bits after the last whole byte must be zero: 4 of them before "==", 2 before "=".
        const int last = base64Value(digits.back());
        const int unused = padding == 2 ? 0x0F : 0x03;
        if ((last & unused) != 0) {
            return std::nullopt;
        }
    }
    return padding;
}

} // namespace

std::optional<Key> OpenSslCrypto::randomKey()
{
    Key::Octets octets{};
    if (!randomFill(octets)) {
        return std::nullopt;
    }
    Key key(octets);
    OPENSSL_cleanse(octets.data(), octets.size());
    return key;
}

std::optional<Uuid> OpenSslCrypto::randomUuid()
{
    Uuid::Octets octets{};
    if (!randomFill(octets)) {
        return std::nullopt;
    }
    // Version 4 (random) in the high nibble of octet 6, the RFC 4122 variant in octet 8.
    octets[6] = static_cast<std::uint8_t>((octets[6] & 0x0F) | 0x40);
    octets[8] = static_cast<std::uint8_t>((octets[8] & 0x3F) | 0x80);
    return Uuid(octets);
}

std::optional<Bytes> OpenSslCrypto::seal(ByteView key, ByteView plaintext)
{
    if (key.size() != Key::size || !fitsInt(plaintext.size() + overhead)) {
        return std::nullopt;
    }
    Bytes box(plaintext.size() + overhead);
    const std::span<std::uint8_t> nonce = std::span(box).first(nonceSize);
    if (!randomFill(nonce)) {
        return std::nullopt;
    }
    const CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_EncryptInit_ex2(context.get(), EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr) != 1) {
        return std::nullopt;
    }
    int written = 0;
    if (!plaintext.empty() && EVP_EncryptUpdate(context.get(), box.data() + nonceSize, &written, plaintext.data(),
                                                static_cast<int>(plaintext.size())) != 1) {
        return std::nullopt;
    }
    int finalWritten = 0;
    if (EVP_EncryptFinal_ex(context.get(), box.data() + nonceSize + written, &finalWritten) != 1 ||
        static_cast<std::size_t>(written + finalWritten) != plaintext.size()) {
        return std::nullopt;
    }
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize),
                            box.data() + nonceSize + plaintext.size()) != 1) {
        return std::nullopt;
    }
    return box;
}

std::optional<Bytes> OpenSslCrypto::open(ByteView key, ByteView box)
{
    if (key.size() != Key::size || box.size() < overhead || !fitsInt(box.size())) {
        return std::nullopt;
    }
    const Box parts = split(box);
    const CipherContext context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_DecryptInit_ex2(context.get(), EVP_aes_256_gcm(), key.data(), parts.nonce.data(), nullptr) != 1) {
        return std::nullopt;
    }
    Bytes plaintext(parts.ciphertext.size());
    int written = 0;
    if (!parts.ciphertext.empty() &&
        EVP_DecryptUpdate(context.get(), plaintext.data(), &written, parts.ciphertext.data(),
                          static_cast<int>(parts.ciphertext.size())) != 1) {
        return std::nullopt;
    }
    // The library takes the expected tag through a non-const pointer but only reads it.
    std::array<std::uint8_t, tagSize> tag{};
    std::copy(parts.tag.begin(), parts.tag.end(), tag.begin());
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) != 1) {
        return std::nullopt;
    }
    int finalWritten = 0;
    if (EVP_DecryptFinal_ex(context.get(), plaintext.data() + written, &finalWritten) != 1) {
        // Nothing unverified leaves this function.
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return std::nullopt;
    }
    return plaintext;
}

std::optional<Digest> OpenSslCrypto::sha256(ByteView data)
{
    Digest digest{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

std::optional<std::string> OpenSslCrypto::base64(ByteView data)
{
    const std::size_t encodedSize = (data.size() + 2) / 3 * 4;
    if (!fitsInt(data.size()) || !fitsInt(encodedSize)) {
        return std::nullopt;
    }
    // EVP_EncodeBlock writes a terminating NUL after the text.
    std::string text(encodedSize + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(), static_cast<int>(data.size()));
    if (written < 0 || static_cast<std::size_t>(written) != encodedSize) {
        return std::nullopt;
    }
    text.resize(encodedSize);
    return text;
}

std::optional<Bytes> OpenSslCrypto::fromBase64(std::string_view text)
{
    const auto padding = canonicalPadding(text);
    if (!padding || !fitsInt(text.size())) {
        return std::nullopt;
    }
    if (text.empty()) {
        return Bytes{};
    }
    Bytes data(text.size() / 4 * 3);
    const int written = EVP_DecodeBlock(data.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0 || static_cast<std::size_t>(written) != data.size()) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    data.resize(data.size() - *padding);
    return data;
}

} // namespace brelo
