// Locks or unlocks the default collection of the test keyring on the session bus, for the
// end-to-end tests: keyring-control lock | unlock. Exit status 0 when done.
#include "tests/platform/linux/TestKeyring.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    const std::string_view command = argc == 2 ? argv[1] : "";
    if (command != "lock" && command != "unlock") {
        std::fputs("usage: keyring-control lock|unlock\n", stderr);
        return 2;
    }
    const std::string failure =
        command == "lock" ? brelo::test::lockDefaultCollection() : brelo::test::unlockDefaultCollection();
    if (!failure.empty()) {
        std::fprintf(stderr, "keyring-control: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
