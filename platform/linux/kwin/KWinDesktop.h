#pragma once
// The desktop session on KDE Plasma under Wayland, through Brelo's KWin script: the active
// window and the windows there are, minimising and activating; idle time from the
// compositor's idle notifications on a Wayland connection of Brelo's own. Until the
// script reports there is no front application, which the controller reads as "away".
// Main thread only.
#include "platform/Observers.h"
#include "platform/linux/IdentifiedApplication.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/kwin/KWinWindows.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandIdle.h"

#include <QtDBus/QDBusConnection>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brelo {

class KWinDesktop : public LinuxDesktop {
public:
    // waylandDisplay: the compositor's socket, for the idle time (empty: $WAYLAND_DISPLAY).
    KWinDesktop(QDBusConnection sessionBus, SessionSource session, const std::string& waylandDisplay = {});
    ~KWinDesktop() override;

    AppHandle frontmostApplication() override;
    std::vector<AppHandle> runningApplications() override;
    // Runs applicationURL with the address as its only argument. Addresses that a
    // program could take for an option (a leading '-') are not passed. A browser restores
    // and activates its window for the new tab: while the application takes the address
    // (HandOver), its windows are minimised again, and this application's activated,
    // whenever KWin reports one shown.
    void openURL(std::string_view address, std::string_view applicationURL) override;
    void activateIgnoringOtherApps() override;
    std::vector<std::shared_ptr<AppWindow>> windows() override;
    std::optional<double> secondsSinceLastInput() override;

    DesktopReach reach() const override;
    ObserverToken observeReach(std::function<void()> handler) override;
    // KWin finds this process's windows by the process; the X11 id is not needed.
    void addWindow(std::shared_ptr<AppWindow> window, std::function<std::uint32_t()> x11Window) override;

private:
    struct Hold {
        AppIdentity application;
        HandOver handOver;
    };

    void keepBack();

    std::shared_ptr<KWinWindows> m_windows;
    FrontApplication m_front;
    std::unique_ptr<WaylandConnection> m_wayland;
    std::unique_ptr<WaylandIdle> m_idle;
    std::vector<std::shared_ptr<AppWindow>> m_own;
    Observers m_reachObservers;
    std::optional<Hold> m_hold;
};

} // namespace brelo
