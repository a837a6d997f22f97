#pragma once
// The windows of a wlroots compositor, each with its application worked out from its
// app_id once while the app_id stays the same; hiding an application's windows (through
// sway's IPC on sway, which ignores the protocol's minimise) and activating this
// application's. Shared by the desktop and the running applications it hands out, which
// may outlive it. Main thread only.
#include "platform/linux/AppIdentity.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandIdle.h"
#include "platform/linux/wlroots/ForeignToplevels.h"
#include "platform/linux/wlroots/SwayIpc.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brelo {

class WlrootsWindows {
public:
    // Nothing when the compositor does not tell its windows. sway is the compositor's
    // IPC where it has one.
    static std::unique_ptr<WlrootsWindows> open(std::unique_ptr<WaylandConnection> connection,
                                                std::unique_ptr<SwayIpc> sway);

    bool serving() const { return m_toplevels->serving(); }
    // Called after each change of the windows, and when the compositor goes.
    void onChanged(std::function<void()> handler) { m_onChanged = std::move(handler); }

    // The application of the active window; nothing without one.
    const AppIdentity* frontApplication();
    // Every window with its application, in the order they came.
    std::vector<std::pair<Toplevel, AppIdentity>> listed();
    // Moves every window of the application out of sight.
    void hide(const AppIdentity& application);
    // How long a request to bring this application's window forward waits for it to
    // show, in seconds: a hidden window maps a moment after it is shown.
    static constexpr double ownWindowWait = 2.0;
    // Activates the windows whose app_id is this application's, or the first to show
    // within ownWindowWait.
    void activateOwn();

    std::optional<double> secondsSinceLastInput() const;

    // The app_id that this application's windows carry (Qt's choice for it).
    static std::string ownAppId();

private:
    WlrootsWindows(std::unique_ptr<WaylandConnection> connection, std::unique_ptr<ForeignToplevels> toplevels,
                   std::unique_ptr<SwayIpc> sway);
    const AppIdentity& identityOf(const Toplevel& toplevel);
    // sway's windows of the application that are not in its scratchpad yet, by con_id.
    std::vector<std::int64_t> swayWindows(const AppIdentity& application);
    bool activateOwnNow();
    void changed();

    struct Known {
        std::string appId;
        AppIdentity identity;
    };

    std::unique_ptr<WaylandConnection> m_connection;
    std::unique_ptr<ForeignToplevels> m_toplevels;
    std::unique_ptr<WaylandIdle> m_idle;
    std::unique_ptr<SwayIpc> m_sway;
    DesktopEntries m_entries;
    std::map<std::uint64_t, Known> m_known;
    std::function<void()> m_onChanged;
    // Until when this application's window is activated once it shows (CLOCK_MONOTONIC).
    double m_ownWanted = 0.0;
};

} // namespace brelo
