#pragma once
// A window as Brelo's KWin script describes it: who it belongs to, never what it shows;
// and the script's report of all windows with the active one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelo {

struct KWinWindow {
    std::string id; // KWin's internal id of the window (a UUID), stable while it exists
    std::int32_t pid = -1;
    std::string resourceClass;   // the X11 class, or the Wayland app_id
    std::string resourceName;    // the X11 instance
    std::string desktopFileName; // the desktop entry KWin holds the window's, or empty
    bool taskbar = false;        // a normal window the taskbar shows
    bool minimized = false;

    bool operator==(const KWinWindow&) const = default;
};

struct KWinReport {
    std::string active; // the id of the active window; empty when none is
    std::vector<KWinWindow> windows;

    bool operator==(const KWinReport&) const = default;
};

// The report the JSON text gives; nothing when it is not an object with both fields, and
// without every window that lacks a field or has one of another type.
std::optional<KWinReport> kwinReportFrom(std::string_view json);

} // namespace brelo
