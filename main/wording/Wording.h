#pragma once
// The texts of the design that name things of the original platform (a Mac, the
// keychain, the menu bar, System Settings), each beside its wording for the edition this
// build makes. Every other text is written where it is used, once.
#include <string>
#include <string_view>

namespace brelo::wording {

enum class Edition { original, linuxDesktop };

enum class Words {
    // The start-at-login option and toggle.
    openAtLogin,
    // The pairing page's title while the stored pairing cannot be read.
    reconnectThisComputer,
    // The guidance for text holding several codes.
    ambiguousCodes,
    // Unlinking could not remove the pairing; the application identifier follows.
    removeFromSecretStore,
    // The pairing could not be stored: the prefix before the platform's number, the suffix after it.
    secretStoreLockedBefore,
    secretStoreLockedAfter,
    // The start-at-login item did not end as asked; the Linux wording names the folder
    // of the entry ({folder}).
    loginItemFailed,
    // A browser refused to be read; follows its name and the platform's number.
    browserNotAuthorisedAfter,
    // Beside "重新检查" while a browser is denied.
    browserDenied,
    // Under the pairing page's options, with a tray item and without one.
    closeWindowWithTray,
    closeWindowWithoutTray,
};

struct Pair {
    std::string_view original;
    std::string_view linuxDesktop;
};

// The edition this build makes; chosen by the build (one source file per edition).
Edition edition();

// Both wordings of a text.
const Pair& pair(Words words);
// The text in this build's wording.
std::string_view text(Words words);
// The same with the field written as "{field}" in it replaced by the value; a wording
// without the field is returned as it is.
std::string text(Words words, std::string_view field, std::string_view value);

} // namespace brelo::wording
