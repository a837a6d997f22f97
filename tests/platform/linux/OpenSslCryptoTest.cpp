#include "platform/linux/OpenSslCrypto.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace brelo {
namespace {

using ::testing::Optional;

std::string hex(ByteView bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

Bytes bytesOf(std::string_view text)
{
    const ByteView view = asBytes(text);
    return {view.begin(), view.end()};
}

const Key::Octets keyOctets = [] {
    Key::Octets octets{};
    for (std::size_t i = 0; i < octets.size(); ++i) {
        octets[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return octets;
}();

TEST(OpenSslCrypto, Sha256MatchesThePublishedVectors)
{
    OpenSslCrypto crypto;
    const struct {
        std::string_view input;
        std::string_view digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& vector : vectors) {
        SCOPED_TRACE(vector.input);
        const auto digest = crypto.sha256(asBytes(vector.input));
        ASSERT_TRUE(digest);
        EXPECT_EQ(hex(*digest), vector.digest);
    }
}

TEST(OpenSslCrypto, SealedBoxOpensToThePlaintextInTheCombinedForm)
{
    OpenSslCrypto crypto;
    const Key key(keyOctets);
    for (const std::string_view plaintext : {std::string_view(), std::string_view("{\"token\":\"t\"}")}) {
        SCOPED_TRACE(plaintext);
        const auto box = crypto.seal(key.bytes(), asBytes(plaintext));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->size(), Crypto::nonceSize + plaintext.size() + Crypto::tagSize);
        EXPECT_THAT(crypto.open(key.bytes(), *box), Optional(bytesOf(plaintext)));
    }
}

TEST(OpenSslCrypto, EverySealingDrawsANewNonce)
{
    OpenSslCrypto crypto;
    const Key key(keyOctets);
    const auto first = crypto.seal(key.bytes(), asBytes("same"));
    const auto second = crypto.seal(key.bytes(), asBytes("same"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(Bytes(first->begin(), first->begin() + Crypto::nonceSize),
              Bytes(second->begin(), second->begin() + Crypto::nonceSize));
}

// Test case 14 of the published GCM test vectors: AES-256, zero key, zero nonce, one zero block,
// no associated data; the box is nonce || ciphertext || tag as published.
TEST(OpenSslCrypto, OpensTheBoxOfThePublishedTestCase)
{
    OpenSslCrypto crypto;
    const Bytes key(32, 0);
    Bytes box = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0xce, 0xa7, 0x40,
                 0x3d, 0x4d, 0x60, 0x6b, 0x6e, 0x07, 0x4e, 0xc5, 0xd3, 0xba, 0xf3, 0x9d, 0x18, 0xd0, 0xd1,
                 0xc8, 0xa7, 0x99, 0x99, 0x6b, 0xf0, 0x26, 0x5b, 0x98, 0xb5, 0xd4, 0x8a, 0xb9, 0x19};
    EXPECT_THAT(crypto.open(key, box), Optional(Bytes(16, 0)));
}

TEST(OpenSslCrypto, ABoxDoesNotOpenWhenAnythingIsWrong)
{
    OpenSslCrypto crypto;
    const Key key(keyOctets);
    const auto box = crypto.seal(key.bytes(), asBytes("the pairing"));
    ASSERT_TRUE(box);
    Key::Octets otherOctets = keyOctets;
    otherOctets[31] ^= 1;
    const Key otherKey(otherOctets);

    for (std::size_t i = 0; i < box->size(); ++i) {
        Bytes changed = *box;
        changed[i] ^= 0x01;
        EXPECT_FALSE(crypto.open(key.bytes(), changed)) << "byte " << i << " changed";
    }
    EXPECT_FALSE(crypto.open(otherKey.bytes(), *box)) << "another key";
    EXPECT_FALSE(crypto.open(key.bytes().first(16), *box)) << "a 128-bit key";
    EXPECT_FALSE(crypto.open(key.bytes(), ByteView(*box).first(box->size() - 1))) << "one byte short";
    EXPECT_FALSE(crypto.open(key.bytes(), ByteView(*box).first(Crypto::overhead - 1))) << "27 bytes";
    EXPECT_FALSE(crypto.seal(key.bytes().first(31), asBytes("x"))) << "sealing under a short key";
}

TEST(OpenSslCrypto, Base64FollowsRfc4648)
{
    OpenSslCrypto crypto;
    const struct {
        std::string_view data;
        std::string_view text;
    } vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& vector : vectors) {
        SCOPED_TRACE(vector.text);
        EXPECT_THAT(crypto.base64(asBytes(vector.data)), Optional(std::string(vector.text)));
        EXPECT_THAT(crypto.fromBase64(vector.text), Optional(bytesOf(vector.data)));
    }
    const Bytes long_(100, 0xAB);
    const auto text = crypto.base64(long_);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find('\n'), std::string::npos) << "no line breaks";
    EXPECT_THAT(crypto.fromBase64(*text), Optional(long_));
}

TEST(OpenSslCrypto, Base64RefusesTextTheEncoderWouldNotWrite)
{
    OpenSslCrypto crypto;
    for (const std::string_view text : {"Zg", "Zg=", "Zg===", "Z===", "====", "Zm9v\n", " Zm9v", "Zm 9v", "Zm9-",
                                        "Zm9_", "Zh==", "Zm9=", "Zg==Zg==", "Zm9v====", "Z\0g="}) {
        EXPECT_FALSE(crypto.fromBase64(text)) << text;
    }
}

TEST(OpenSslCrypto, RandomUuidsAreVersion4InCanonicalText)
{
    OpenSslCrypto crypto;
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const auto id = crypto.randomUuid();
        ASSERT_TRUE(id);
        const std::string text = id->text();
        EXPECT_THAT(text,
                    ::testing::MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
        EXPECT_EQ(Uuid::parse(text), id);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(OpenSslCrypto, RandomKeysDiffer)
{
    OpenSslCrypto crypto;
    const auto first = crypto.randomKey();
    const auto second = crypto.randomKey();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->bytes().size(), 32u);
    EXPECT_FALSE(*first == *second);
}

} // namespace
} // namespace brelo
