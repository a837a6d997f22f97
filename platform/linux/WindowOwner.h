#pragma once
// Who a window belongs to, as the window system and the window's own properties say:
// what the application's identity is worked out from, on every kind of desktop.
#include <cstdint>
#include <string>

namespace brelo {

struct WindowOwner {
    // The process behind the window, as the window system knows it (on X11 X-Resource,
    // which a client cannot fake, else _NET_WM_PID); -1 when it is not known.
    std::int32_t pid = -1;
    std::string instance;         // X11 WM_CLASS, first part
    std::string windowClass;      // X11 WM_CLASS, second part; a Wayland window's app_id
    std::string gtkApplicationId; // the GTK application id the window carries
    // The desktop entry (its id, without ".desktop") that the desktop itself matched the
    // window to, where the desktop does such matching; it knows best.
    std::string desktopEntryId;
};

} // namespace brelo
