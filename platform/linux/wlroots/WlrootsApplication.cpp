#include "platform/linux/wlroots/WlrootsApplication.h"

#include <algorithm>

namespace brelo {

WlrootsApplication::WlrootsApplication(std::shared_ptr<WlrootsWindows> windows, AppIdentity identity)
    : IdentifiedApplication(std::move(identity)), m_windows(std::move(windows))
{}

bool WlrootsApplication::isActive() const
{
    const AppIdentity* front = m_windows->frontApplication();
    return front != nullptr && front->sameApplication(identity());
}

bool WlrootsApplication::isTerminated() const
{
    if (!m_windows->serving()) {
        return false;
    }
    const auto windows = m_windows->listed();
    return std::none_of(windows.begin(), windows.end(),
                        [this](const auto& listed) { return listed.second.sameApplication(identity()); });
}

ActivationPolicy WlrootsApplication::activationPolicy() const
{
    // The protocol lists the windows a taskbar shows, and only those; an ended
    // application keeps answering what it was.
    return ActivationPolicy::regular;
}

void WlrootsApplication::hide()
{
    m_windows->hide(identity());
}

} // namespace brelo
