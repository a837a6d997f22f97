#pragma once
// The desktop session on an X11 desktop: applications from the window manager's EWMH
// properties, idle time from SYNC's IDLETIME alarms (else MIT-SCREEN-SAVER). Without a
// display there is no front application, no running one and no idle time, which the
// controller reads as "away". Main thread only.
#include "platform/Observers.h"
#include "platform/linux/IdentifiedApplication.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/x11/WindowTracker.h"

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace brelo {

class X11Desktop : public LinuxDesktop {
public:
    // Connects to $DISPLAY. Where a Qt event loop runs, the window manager's change events
    // are read as they arrive, so that they never pile up while nobody asks.
    explicit X11Desktop(SessionSource session);
    ~X11Desktop() override;

    AppHandle frontmostApplication() override;
    std::vector<AppHandle> runningApplications() override;
    // Runs applicationURL with the address as its only argument. Addresses that a
    // program could take for an option (a leading '-') are not passed. When that program
    // runs already, its windows are held back while it takes the address (ForwardHold).
    void openURL(std::string_view address, std::string_view applicationURL) override;
    // Activates the first of this application's windows that is on screen.
    void activateIgnoringOtherApps() override;
    std::vector<std::shared_ptr<AppWindow>> windows() override;
    std::optional<double> secondsSinceLastInput() override;

    // Full while the display is there.
    DesktopReach reach() const override;
    ObserverToken observeReach(std::function<void()> handler) override;
    // Bringing the window forward first lets the window do so through its toolkit, then
    // asks the window manager to activate it, as a pager would, which focus-stealing
    // prevention lets through. Without the window's X11 id the request goes to this
    // process's first window on screen.
    void addWindow(std::shared_ptr<AppWindow> window, std::function<std::uint32_t()> x11Window) override;

protected:
    bool screenLockedHere() override { return m_tracker->screenLocked(); }

private:
    struct OwnWindow {
        std::shared_ptr<AppWindow> window;
        std::function<std::uint32_t()> nativeWindow;
    };

    std::shared_ptr<WindowTracker> m_tracker;
    FrontApplication m_front;
    std::vector<OwnWindow> m_windows;
    std::unique_ptr<QSocketNotifier> m_changes;
    Observers m_reachObservers;
};

} // namespace brelo
