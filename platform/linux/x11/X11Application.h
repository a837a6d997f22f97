#pragma once
// A running application on an X11 desktop: the windows of one process that share an
// application id. Its identity is fixed when it is handed out; everything else is
// asked of the X server and /proc on each call, until the process has ended.
#include "platform/Desktop.h"
#include "platform/linux/AppIdentity.h"
#include "platform/linux/x11/WindowTracker.h"

#include <memory>

namespace brelo {

class X11Application : public RunningApplication {
public:
    X11Application(std::shared_ptr<WindowTracker> tracker, AppIdentity identity);

    std::optional<std::string> bundleIdentifier() const override { return m_identity.identifier; }
    std::optional<std::string> localizedName() const override { return m_identity.name; }
    bool isActive() const override;
    std::int32_t processIdentifier() const override { return m_identity.pid; }
    std::optional<std::string> bundleURL() const override;
    ActivationPolicy activationPolicy() const override;
    bool isTerminated() const override;
    // Iconifies every window of the application through the window manager.
    void hide() override;

private:
    std::shared_ptr<WindowTracker> m_tracker;
    AppIdentity m_identity;
    // What a terminated application keeps answering.
    mutable std::optional<std::string> m_lastURL;
    mutable ActivationPolicy m_lastPolicy = ActivationPolicy::prohibited;
};

} // namespace brelo
