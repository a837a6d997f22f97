#include "platform/linux/kwin/KWinApplication.h"

#include <algorithm>

namespace brelo {

KWinApplication::KWinApplication(std::shared_ptr<KWinWindows> windows, AppIdentity identity)
    : IdentifiedApplication(std::move(identity)), m_windows(std::move(windows))
{}

bool KWinApplication::isActive() const
{
    const auto front = m_windows->frontApplication();
    return front && front->sameApplication(identity()) && !isTerminated();
}

bool KWinApplication::isTerminated() const
{
    if (identity().pid > 0) {
        return processEnded(identity());
    }
    // Without a process to follow, the application lasts as long as one of its windows.
    const auto windows = m_windows->listed();
    return windows && std::none_of(windows->begin(), windows->end(),
                                   [this](const auto& listed) { return listed.second.sameApplication(identity()); });
}

ActivationPolicy KWinApplication::activationPolicy() const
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

void KWinApplication::hide()
{
    m_windows->minimize(identity());
}

} // namespace brelo
