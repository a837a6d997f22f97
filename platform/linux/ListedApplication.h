#pragma once
// A running application on a desktop that lists its windows to Brelo (GNOME Shell through
// Brelo's extension, KWin through Brelo's script): the windows of one process that share
// an application. Its identity is fixed when it is handed out; everything else is asked
// of the listing and /proc on each call, until the process has ended.
//
// Windows has frontApplication() (the application in front, if any), listed() (every
// window with its application, if the desktop answers; each window says whether the
// taskbar shows it and whether it is minimised) and minimize(identity).
#include "platform/linux/IdentifiedApplication.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace brelo {

template <typename Windows>
class ListedApplication : public IdentifiedApplication {
public:
    ListedApplication(std::shared_ptr<Windows> windows, AppIdentity identity)
        : IdentifiedApplication(std::move(identity)), m_windows(std::move(windows))
    {}

    bool isActive() const override
    {
        const AppIdentity* front = m_windows->frontApplication();
        return front != nullptr && front->sameApplication(identity()) && !isTerminated();
    }

    bool isTerminated() const override
    {
        if (identity().pid > 0) {
            return processEnded(identity());
        }
        // Without a process to follow, the application lasts as long as one of its windows.
        const auto windows = m_windows->listed();
        return windows && std::none_of(windows->begin(), windows->end(), [this](const auto& listed) {
                   return listed.second.sameApplication(identity());
               });
    }

    ActivationPolicy activationPolicy() const override
    {
        if (isTerminated()) {
            return m_lastPolicy;
        }
        const auto windows = m_windows->listed();
        if (!windows) {
            return m_lastPolicy;
        }
        bool shown = false;
        bool onTaskbar = false;
        for (const auto& [window, owner] : *windows) {
            if (owner.sameApplication(identity())) {
                shown = true;
                onTaskbar = onTaskbar || window.taskbar;
            }
        }
        m_lastPolicy = onTaskbar ? ActivationPolicy::regular
                       : shown   ? ActivationPolicy::accessory
                                 : ActivationPolicy::prohibited;
        return m_lastPolicy;
    }

    // Minimises every window of the application through the desktop.
    void hide() override { m_windows->minimize(identity()); }

private:
    std::shared_ptr<Windows> m_windows;
    // What a terminated application keeps answering.
    mutable ActivationPolicy m_lastPolicy = ActivationPolicy::prohibited;
};

// The application in front, the one handed out last while it stays the same.
template <typename Windows>
AppHandle frontListedApplication(const std::shared_ptr<Windows>& windows, FrontApplication& front)
{
    return front.handOut(windows->frontApplication(), [&](const AppIdentity& identity) {
        return std::make_shared<ListedApplication<Windows>>(windows, identity);
    });
}

// One application for each process and identity among the listed windows.
template <typename Windows>
std::vector<AppHandle> listedApplications(const std::shared_ptr<Windows>& windows)
{
    std::vector<AppHandle> result;
    const auto listed = windows->listed();
    if (!listed) {
        return result;
    }
    std::vector<const AppIdentity*> seen;
    for (const auto& [window, identity] : *listed) {
        const bool known = std::any_of(seen.begin(), seen.end(),
                                       [&](const AppIdentity* other) { return other->sameApplication(identity); });
        if (!known) {
            seen.push_back(&identity);
            result.push_back(std::make_shared<ListedApplication<Windows>>(windows, identity));
        }
    }
    return result;
}

// The listed application that lives at applicationURL, when it runs already.
template <typename Windows>
std::optional<AppIdentity> listedApplicationAt(Windows& windows, std::string_view applicationURL)
{
    if (const auto listed = windows.listed()) {
        for (const auto& [window, identity] : *listed) {
            if (applicationLocation(identity) == applicationURL) {
                return identity;
            }
        }
    }
    return std::nullopt;
}

// Whether any listed window of the application is shown, not minimised.
template <typename Windows>
bool listedApplicationShows(Windows& windows, const AppIdentity& application)
{
    const auto listed = windows.listed();
    return listed && std::any_of(listed->begin(), listed->end(), [&](const auto& window) {
               return window.second.sameApplication(application) && !window.first.minimized;
           });
}

} // namespace brelo
