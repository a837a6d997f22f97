#include "platform/linux/gnome/GnomeApplication.h"

#include <algorithm>

namespace brelo {

GnomeApplication::GnomeApplication(std::shared_ptr<GnomeWindows> windows, AppIdentity identity)
    : m_windows(std::move(windows)), m_identity(std::move(identity))
{}

bool GnomeApplication::isActive() const
{
    const auto front = m_windows->frontApplication();
    return front && front->sameApplication(m_identity) && !isTerminated();
}

bool GnomeApplication::isTerminated() const
{
    if (m_identity.pid > 0) {
        return processEnded(m_identity);
    }
    // Without a process to follow, the application lasts as long as one of its windows.
    const auto windows = m_windows->listed();
    return windows && std::none_of(windows->begin(), windows->end(),
                                   [this](const auto& listed) { return listed.second.sameApplication(m_identity); });
}

std::optional<std::string> GnomeApplication::bundleURL() const
{
    if (!isTerminated()) {
        if (auto url = applicationLocation(m_identity)) {
            m_lastURL = std::move(url);
        }
    }
    return m_lastURL;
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
    for (const auto& [window, identity] : *windows) {
        if (identity.sameApplication(m_identity)) {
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
    m_windows->minimize(m_identity);
}

} // namespace brelo
