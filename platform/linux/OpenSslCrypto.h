#pragma once
// The published algorithms through OpenSSL 3's EVP interface; random bytes come from
// its generator, which the operating system seeds.
#include "platform/Crypto.h"

namespace brelo {

class OpenSslCrypto : public Crypto {
public:
    std::optional<Key> randomKey() override;
    std::optional<Uuid> randomUuid() override;
    std::optional<Bytes> seal(ByteView key, ByteView plaintext) override;
    std::optional<Bytes> open(ByteView key, ByteView box) override;
    std::optional<Digest> sha256(ByteView data) override;
    std::optional<std::string> base64(ByteView data) override;
    std::optional<Bytes> fromBase64(std::string_view text) override;
};

} // namespace brelo
