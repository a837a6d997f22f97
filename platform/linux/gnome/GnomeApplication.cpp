#include "platform/linux/gnome/GnomeApplication.h"

#include <algorithm>

namespace brelo {

GnomeApplication::GnomeApplication(std::shared_ptr<GnomeWindows> windows, AppIdentity identity)
    : IdentifiedApplication(std::move(identity)), m_windows(std::move(windows))
{}

bool GnomeApplication::isActive() const
{
    const auto front = m_windows->frontApplication();
    return front && front->sameApplication(identity()) && !isTerminated();
}

bool GnomeApplication::isTerminated() const
{
    if (identity().pid > 0) {
        return processEnded(identity());
    }
    // Without a process to follow, the application lasts as long as one of its windows.
    const auto windows = m_windows->listed();
    return windows && std::none_of(windows->begin(), windows->end(),
                                   [this](const auto& listed) { return listed.second.sameApplication(identity()); });
}

ActivationPolicy GnomeApplication::activationPolicy() const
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

void GnomeApplication::hide()
{
    m_windows->minimize(identity());
}

} // namespace brelo
