#pragma once
// The desktop session on GNOME Shell (Wayland, also X11), through Brelo's GNOME Shell
// extension: the focused window and the windows there are, minimising and activating;
// idle time from mutter's idle monitor. Until the extension answers there is no front
// application, which the controller reads as "away". Main thread only.
#include "platform/Observers.h"
#include "platform/linux/IdentifiedApplication.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/gnome/GnomeWindows.h"

#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brelo {

class GnomeDesktop : public LinuxDesktop {
public:
    GnomeDesktop(QDBusConnection sessionBus, SessionSource session);
    ~GnomeDesktop() override;

    AppHandle frontmostApplication() override;
    std::vector<AppHandle> runningApplications() override;
    // Runs applicationURL with the address as its only argument. Addresses that a
    // program could take for an option (a leading '-') are not passed. A browser restores
    // and activates its window for the new tab, and the shell's focus-stealing prevention
    // does not always stop it: while the application takes the address (HandOver), its
    // windows are minimised again, and this application's activated, whenever one shows.
    void openURL(std::string_view address, std::string_view applicationURL) override;
    void activateIgnoringOtherApps() override;
    std::vector<std::shared_ptr<AppWindow>> windows() override;
    std::optional<double> secondsSinceLastInput() override;

    DesktopReach reach() const override;
    ObserverToken observeReach(std::function<void()> handler) override;
    // The shell finds this process's windows by the process; the X11 id is not needed.
    void addWindow(std::shared_ptr<AppWindow> window, std::function<std::uint32_t()> x11Window) override;

private:
    struct Hold {
        AppIdentity application;
        HandOver handOver;
    };

    void keepBack();

    std::shared_ptr<GnomeWindows> m_windows;
    FrontApplication m_front;
    std::vector<std::shared_ptr<AppWindow>> m_own;
    Observers m_reachObservers;
    std::optional<Hold> m_hold;
    // Looks at the held application's windows while the hold lasts.
    std::unique_ptr<QTimer> m_holdTimer;
};

} // namespace brelo
