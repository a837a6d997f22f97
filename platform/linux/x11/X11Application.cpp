#include "platform/linux/x11/X11Application.h"

#include <algorithm>

namespace brelo {

X11Application::X11Application(std::shared_ptr<WindowTracker> tracker, AppIdentity identity)
    : m_tracker(std::move(tracker)), m_identity(std::move(identity))
{}

bool X11Application::isActive() const
{
    const auto active = m_tracker->activeApplication();
    return active && active->sameApplication(m_identity) && !isTerminated();
}

bool X11Application::isTerminated() const
{
    if (m_identity.pid <= 0) {
        return m_tracker->windowsOf(m_identity).empty();
    }
    return processEnded(m_identity);
}

std::optional<std::string> X11Application::bundleURL() const
{
    if (!isTerminated()) {
        if (auto url = applicationLocation(m_identity)) {
            m_lastURL = std::move(url);
        }
    }
    return m_lastURL;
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
    const auto looks = connection->looks(m_tracker->windowsOf(m_identity));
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
    for (XWindow window : m_tracker->windowsOf(m_identity)) {
        m_tracker->iconify(window);
    }
}

} // namespace brelo
