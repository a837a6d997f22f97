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

    // Reads the change events that have arrived; every question does so first. Once the
    // event loop reads the socket as it becomes readable (socketFollowed), a question
    // only takes the events already read, without a system call.
    void takeChanges();
    void socketFollowed() { m_socketFollowed = true; }
    // For the event loop: reads the socket as well.
    void takeArrivedChanges();

    std::optional<XWindow> activeWindow();
    // The active window's application, worked out once each time the active window or
    // the client list changes; null without an active window. Valid until the next change
    // is taken.
    const AppIdentity* activeApplication();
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
    void takeChanges(bool readSocket);
    const std::vector<XWindow>& clients();
    std::vector<AppIdentity> identities(const std::vector<XWindow>& windows);

    std::unique_ptr<XcbConnection> m_connection;
    DesktopEntries m_entries;
    std::optional<XWindow> m_active;
    bool m_activeKnown = false;
    std::vector<XWindow> m_clients;
    bool m_clientsKnown = false;
    std::map<XWindow, AppIdentity> m_identities;
    // The active window's entry in m_identities, while neither has changed.
    const AppIdentity* m_activeIdentity = nullptr;
    bool m_socketFollowed = false;
    // After the connection, which they use until they end.
    std::unique_ptr<ForwardHold> m_hold;
    std::unique_ptr<ScreenLockWatch> m_lock;
};

} // namespace brelo
