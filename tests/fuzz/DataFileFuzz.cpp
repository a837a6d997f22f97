// The local data file as it is read at start: any bytes in its place, or, with the first
// byte odd, any text sealed under the right key, so that the reader behind the seal is
// reached too.
#include "FuzzVault.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace brelo;
    static fuzz::PairedVault vault;
    if (size == 0) {
        return 0;
    }
    const ByteView rest(data + 1, size - 1);
    const auto path = Vault::file(vault.platform);
    if (!path) {
        std::abort();
    }
    if (data[0] % 2 == 0) {
        vault.files.put(*path, rest);
    } else {
        const auto key = Vault::key(vault.crypto, vault.link);
        const auto box = key ? vault.crypto.seal(key->bytes(), rest) : std::nullopt;
        if (!box) {
            std::abort();
        }
        vault.files.put(*path, *box);
    }
    (void)Vault::load(vault.platform, vault.link);
    return 0;
}
