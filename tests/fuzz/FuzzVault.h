#pragma once
// The storage on an in-memory secret store and file system with real cryptography, paired
// once, for the fuzz targets that feed it stored files.
#include "main/vault/Vault.h"
#include "platform/fake/MemoryFiles.h"
#include "platform/fake/MemorySecretStore.h"
#include "platform/linux/OpenSslCrypto.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace brelo::fuzz {

inline const std::filesystem::path dataHome = "/home/child/.local/share";

struct PairedVault {
    PairedVault() : files(dataHome)
    {
        auto made = Vault::prepare(platform);
        if (!made || !Vault::activate(platform, link, *made)) {
            std::abort(); // the set-up itself is broken: nothing could be fuzzed
        }
        slot = std::move(*made);
    }

    fake::MemorySecretStore store;
    fake::MemoryFiles files;
    OpenSslCrypto crypto;
    Vault::Platform platform{store, files, crypto, "app.brelo.fuzz"};
    Link link{"token-of-the-fuzzer", "小明", "Fuzz"};
    Vault::Slot slot{Uuid({}), Key({})};
};

} // namespace brelo::fuzz
