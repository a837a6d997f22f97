#include "platform/linux/x11/X11Application.h"

#include <algorithm>

namespace brelo {

X11Application::X11Application(std::shared_ptr<WindowTracker> tracker, AppIdentity identity)
    : IdentifiedApplication(std::move(identity)), m_tracker(std::move(tracker))
{}

bool X11Application::isActive() const
{
    const AppIdentity* active = m_tracker->activeApplication();
    return active != nullptr && active->sameApplication(identity()) && !isTerminated();
}

bool X11Application::isTerminated() const
{
    if (identity().pid <= 0) {
        return m_tracker->windowsOf(identity()).empty();
    }
    return processEnded(identity());
}

ActivationPolicy X11Application::activationPolicy() const
{
    if (isTerminated()) {
        return m_lastPolicy;
    }
    XcbConnection* connection = m_tracker->connection();
    if (connection == nullptr) {
        return m_lastPolicy;
    }
    const auto looks = connection->looks(m_tracker->windowsOf(identity()));
    const auto shown = [](const WindowLook& look) { return look.shown; };
    const auto onTaskbar = [](const WindowLook& look) { return look.shown && look.normal && !look.skipTaskbar; };
    if (std::any_of(looks.begin(), looks.end(), onTaskbar)) {
        m_lastPolicy = ActivationPolicy::regular;
    } else if (std::any_of(looks.begin(), looks.end(), shown)) {
        m_lastPolicy = ActivationPolicy::accessory;
    } else {
        m_lastPolicy = ActivationPolicy::prohibited;
    }
    return m_lastPolicy;
}

void X11Application::hide()
{
    for (XWindow window : m_tracker->windowsOf(identity())) {
        m_tracker->iconify(window);
    }
}

} // namespace brelo
