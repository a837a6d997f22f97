#pragma once
// The desktop session on a wlroots compositor (sway, Hyprland, labwc, river, wayfire):
// the active window and the windows there are through wlr-foreign-toplevel-management,
// hiding by the protocol's minimise (on sway by its IPC: sway ignores the minimise),
// this application's window brought forward by the protocol's activate, and the idle
// time from the compositor's idle notifications. Main thread only.
#include "platform/Observers.h"
#include "platform/linux/IdentifiedApplication.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/wlroots/WlrootsWindows.h"

#include <memory>
#include <optional>
#include <vector>

namespace brelo {

class WlrootsDesktop : public LinuxDesktop {
public:
    WlrootsDesktop(std::unique_ptr<WlrootsWindows> windows, SessionSource session);
    ~WlrootsDesktop() override;

    AppHandle frontmostApplication() override;
    std::vector<AppHandle> runningApplications() override;
    // Runs applicationURL with the address as its only argument (never one a program
    // could take for an option). A browser activates its window for the new tab: while
    // the application takes the address (HandOver), its windows are hidden again, and
    // this application's activated, whenever one of them comes forward.
    void openURL(std::string_view address, std::string_view applicationURL) override;
    void activateIgnoringOtherApps() override;
    std::vector<std::shared_ptr<AppWindow>> windows() override;
    std::optional<double> secondsSinceLastInput() override;

    // Full while the compositor tells its windows; none once it has gone.
    DesktopReach reach() const override;
    ObserverToken observeReach(std::function<void()> handler) override;
    // The compositor finds this application's windows by their app_id.
    void addWindow(std::shared_ptr<AppWindow> window, std::function<std::uint32_t()> x11Window) override;

private:
    struct Hold {
        AppIdentity application;
        HandOver handOver;
    };

    void windowsChanged();

    std::shared_ptr<WlrootsWindows> m_windows;
    FrontApplication m_front;
    std::vector<std::shared_ptr<AppWindow>> m_own;
    Observers m_reachObservers;
    bool m_serving = true;
    std::optional<Hold> m_hold;
};

} // namespace brelo
