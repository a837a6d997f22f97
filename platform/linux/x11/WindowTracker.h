#pragma once
// The desktop's windows as this process last learnt them: the active window and the
// client list follow the window manager's change events, and each window's
// application is worked out once while the window stays listed. Shared by the
// desktop and the running applications it hands out, which may outlive it.
#include "platform/linux/AppIdentity.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/x11/ForwardHold.h"
#include "platform/linux/x11/ScreenLockWatch.h"
#include "platform/linux/x11/XcbConnection.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brelo {

class WindowTracker {
public:
    // connection may be null: no display, no windows.
    explicit WindowTracker(std::unique_ptr<XcbConnection> connection);

    // Reads the change events that have arrived; every question does so first.
    void takeChanges();

    std::optional<XWindow> activeWindow();
    std::optional<AppIdentity> activeApplication();
    // Every listed window with its application, in the window manager's order.
    std::vector<std::pair<XWindow, AppIdentity>> listedWindows();
    std::vector<XWindow> windowsOf(const AppIdentity& application);

    // Asks the window manager to iconify or activate the window (XcbConnection).
    void iconify(XWindow window);
    void activate(XWindow window);

    // Keeps these windows from coming forward while an address is handed over to their
    // application (see ForwardHold); replaces an earlier hold.
    void holdBack(std::vector<XWindow> windows, std::shared_ptr<const std::atomic<double>> launcherEnded);

    // Whether a locker that tells nobody else has locked the screen (ScreenLockWatch).
    bool screenLocked();

    // Null without a display.
    XcbConnection* connection() { return m_connection.get(); }

private:
    const std::vector<XWindow>& clients();
    std::vector<AppIdentity> identities(const std::vector<XWindow>& windows);

    std::unique_ptr<XcbConnection> m_connection;
    DesktopEntries m_entries;
    std::optional<XWindow> m_active;
    bool m_activeKnown = false;
    std::vector<XWindow> m_clients;
    bool m_clientsKnown = false;
    std::map<XWindow, AppIdentity> m_identities;
    // After the connection, which they use until they end.
    std::unique_ptr<ForwardHold> m_hold;
    std::unique_ptr<ScreenLockWatch> m_lock;
};

} // namespace brelo
