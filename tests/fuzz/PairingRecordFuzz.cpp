// The pairing record as it is read at start: any text in its place, or, with the first
// byte odd, a well-formed record of the slot whose sealed link is any text, so that the
// link's reader is reached too.
#include "FuzzVault.h"
#include "main/vault/Envelope.h"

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
    const std::filesystem::path record = fuzz::dataHome / "Brelo" / "pairing-v2.json";
    if (data[0] % 2 == 0) {
        vault.files.put(record, rest);
    } else {
        const auto box = vault.crypto.seal(vault.slot.secret.bytes(), rest);
        const auto sealed = box ? vault.crypto.base64(*box) : std::nullopt;
        const auto text = sealed ? encodeJson(Envelope{vault.slot.id, *sealed}) : std::nullopt;
        if (!text) {
            std::abort();
        }
        vault.files.put(record, asBytes(*text));
    }
    (void)Vault::get(vault.platform);
    return 0;
}
