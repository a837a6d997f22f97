#pragma once
// The desktop of a session that offers no way to learn the front application (a Wayland
// compositor Brelo has no backend for, or no display at all): no front application, no
// running ones and no idle time, which the controller reads as "away"; nothing is made
// up. This application's windows still come forward as far as their toolkit can bring them.
#include "platform/linux/LinuxDesktop.h"

#include <functional>
#include <vector>

namespace brelo {

class NoForegroundDesktop : public LinuxDesktop {
public:
    explicit NoForegroundDesktop(SessionSource session) : LinuxDesktop(std::move(session)) {}

    AppHandle frontmostApplication() override { return nullptr; }
    std::vector<AppHandle> runningApplications() override { return {}; }
    // Runs applicationURL with the address as its only argument, as everywhere.
    void openURL(std::string_view address, std::string_view applicationURL) override;
    void activateIgnoringOtherApps() override {}
    std::vector<std::shared_ptr<AppWindow>> windows() override { return m_own; }
    std::optional<double> secondsSinceLastInput() override { return std::nullopt; }

    DesktopReach reach() const override { return DesktopReach::none; }
    // Never changes.
    ObserverToken observeReach(std::function<void()> handler) override;
    void addWindow(std::shared_ptr<AppWindow> window, std::function<std::uint32_t()>) override
    {
        m_own.push_back(std::move(window));
    }

private:
    std::vector<std::shared_ptr<AppWindow>> m_own;
};

} // namespace brelo
