// Input as a person gives it, for the tests and benchmarks on KWin: key presses through KWin's fake
// input protocol, which the test session opens to every client. Presses and lets go of
// each evdev key code given, in order, and ends once KWin has taken them all.
// Usage: brelo-kwin-fake-input CODE...
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Globals {
    org_kde_kwin_fake_input* input = nullptr;
};

void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        static_cast<Globals*>(data)->input = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
    }
}

void withdrawn(void*, wl_registry*, std::uint32_t) {}

} // namespace

int main(int argc, char** argv)
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fputs("brelo-kwin-fake-input: no Wayland display\n", stderr);
        return 1;
    }
    Globals globals;
    static const wl_registry_listener listener{announced, withdrawn};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &globals);
    wl_display_roundtrip(display);
    if (globals.input == nullptr) {
        std::fputs("brelo-kwin-fake-input: the compositor offers no org_kde_kwin_fake_input v4\n", stderr);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(globals.input, "Brelo tests", "input for the tests");
    for (int i = 1; i < argc; ++i) {
        const auto code = static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10));
        org_kde_kwin_fake_input_keyboard_key(globals.input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
        org_kde_kwin_fake_input_keyboard_key(globals.input, code, WL_KEYBOARD_KEY_STATE_RELEASED);
    }
    const bool taken = wl_display_roundtrip(display) >= 0;
    org_kde_kwin_fake_input_destroy(globals.input);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return taken ? 0 : 1;
}
