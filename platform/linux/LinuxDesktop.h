#pragma once
// What the application needs of whichever desktop it runs on: the desktop session for the
// controller, how much of it the desktop can tell, and this application's own windows.
// What every desktop answers alike lives here: the session dictionary kept by a source
// given at construction, the two clocks, the applications with an identifier, and starting a
// program with an address.
#include "platform/Desktop.h"
#include "platform/DesktopStatus.h"
#include "platform/linux/DetachedLaunch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace brelo {

class LinuxDesktop : public Desktop, public DesktopStatus {
public:
    // The session's dictionary as its owner keeps it up to date (logind's); it must
    // outlive the desktop. Null: a session without keys.
    using SessionSource = const SessionDictionary*;

    // Makes the window one of this application's, in the order added. x11Window gives
    // the window's X11 id where the window is an X11 one (0 while it has none); desktops
    // that find the window otherwise do not call it.
    virtual void addWindow(std::shared_ptr<AppWindow> window, std::function<std::uint32_t()> x11Window) = 0;

    std::vector<AppHandle> runningApplicationsWithBundleIdentifier(std::string_view bundleId) final;
    // The source's, and locked where the desktop itself sees a locked screen; read from
    // memory, copied only while such a lock holds and the source's keys change.
    const SessionDictionary* sessionDictionary() final;
    double systemUptime() final;
    double wallClock() final;

protected:
    explicit LinuxDesktop(SessionSource session) : m_session(session) {}

    // A locked screen that the session's source does not know of.
    virtual bool screenLockedHere() { return false; }

    // Runs applicationURL with the address as its only argument, the way openURL does
    // everywhere: a desktop entry's file through its Exec line, a program directly;
    // nothing for an address that a program could take for an option (a leading '-').
    static std::optional<Launch> launchWithAddress(std::string_view address, std::string_view applicationURL);

private:
    SessionSource m_session;
    // The source's keys with the lock this desktop sees, and the keys it was made from.
    SessionDictionary m_lockedHere;
    std::optional<SessionDictionary> m_lockedFrom;
};

} // namespace brelo
