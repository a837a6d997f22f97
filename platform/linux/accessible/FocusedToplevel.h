#pragma once
// The front application of a desktop that tells no program which window is active, read
// from the accessibility bus: the toolkits that report focus truly (GTK 3 and 4, Qt 6,
// Chromium, Firefox) mark the focused toplevel window active. It holds only where exactly
// one toplevel says so; two that claim it, or an application that does not answer in
// time, leave the front unknown, never guessed. The claims of processes whose word is
// not good are not counted (see reportsItsFocus). Main thread only.
#include "platform/linux/AccessibilityBus.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brelo {

// Whether the process's windows say truly when they have the focus: not an X11 client
// on a Wayland session (a Qt window under Xwayland stays active after it lost the focus),
// and not a nested GNOME Shell or mutter (their stage claims it too). By the process's
// start environment and program; a process that cannot be read is not taken at its word.
bool reportsItsFocus(const std::filesystem::path& processFolder);

class FocusedToplevel {
public:
    using Trust = std::function<bool(std::int32_t pid)>;

    struct Reading {
        bool busAnswered = false;        // there is an accessibility bus to ask
        std::optional<std::int32_t> pid; // the process of the one active toplevel
    };

    explicit FocusedToplevel(std::shared_ptr<AccessibilityBus> bus, Trust trust = defaultTrust());

    Reading read(BusDeadline deadline);
    // The processes of the applications on the bus whose word is good, in the bus's order.
    std::vector<std::int32_t> processes(BusDeadline deadline);

    static Trust defaultTrust();

private:
    // The process behind the connection when its word is good; nothing when it is not
    // or the connection has gone. timedOut is passed on.
    BusResult<std::optional<std::int32_t>> trusted(const std::string& busName, BusDeadline deadline);

    std::shared_ptr<AccessibilityBus> m_bus;
    Trust m_trust;
    // Bus names are never reused while the bus lives, so what they map to stays true.
    std::map<std::string, std::optional<std::int32_t>> m_processes;
};

} // namespace brelo
