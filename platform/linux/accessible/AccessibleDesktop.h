#pragma once
// The desktop session on a Wayland compositor that tells ordinary programs nothing of its
// windows (weston and the like): the front application from the accessibility bus where
// exactly one toplevel says it is focused (FocusedToplevel), its identity from its
// process and the desktop entries, and the idle time from the compositor's idle
// notifications where it offers them. Such a compositor lets no program hide another's
// windows or raise its own: canHide() is false, and this application's windows come
// forward as far as their toolkit can bring them. Main thread only.
#include "platform/Observers.h"
#include "platform/linux/AccessibilityBus.h"
#include "platform/linux/AppIdentity.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/accessible/FocusedToplevel.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandIdle.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace brelo {

class AccessibleDesktop : public LinuxDesktop {
public:
    // How long one look at the bus may take, all its calls together.
    static constexpr std::chrono::milliseconds readBudget{250};

    // connection may be null: there is then no idle time.
    AccessibleDesktop(std::unique_ptr<FocusedToplevel> focus, std::unique_ptr<WaylandConnection> connection,
                      SessionSource session);

    AppHandle frontmostApplication() override;
    std::vector<AppHandle> runningApplications() override;
    // Runs applicationURL with the address as its only argument, as everywhere.
    void openURL(std::string_view address, std::string_view applicationURL) override;
    bool canHide() const override { return false; }
    void activateIgnoringOtherApps() override {}
    std::vector<std::shared_ptr<AppWindow>> windows() override { return m_own; }
    std::optional<double> secondsSinceLastInput() override;

    // frontOnly while the accessibility bus answers, else none.
    DesktopReach reach() const override;
    ObserverToken observeReach(std::function<void()> handler) override;
    void addWindow(std::shared_ptr<AppWindow> window, std::function<std::uint32_t()>) override
    {
        m_own.push_back(std::move(window));
    }

    // What the applications handed out ask after; they may outlive the desktop.
    struct Front {
        std::optional<AppIdentity> application; // at the last look
    };

private:
    const AppIdentity& identityOf(std::int32_t pid);
    void answered(bool busAnswered);

    std::unique_ptr<FocusedToplevel> m_focus;
    std::unique_ptr<WaylandConnection> m_connection;
    std::unique_ptr<WaylandIdle> m_idle;
    DesktopEntries m_entries;
    std::map<std::int32_t, AppIdentity> m_identities;
    std::shared_ptr<Front> m_front = std::make_shared<Front>();
    std::vector<std::shared_ptr<AppWindow>> m_own;
    Observers m_reachObservers;
    bool m_busAnswered = true;
};

} // namespace brelo
