#pragma once
// A running application on an X11 desktop: the windows of one process that share an
// application id. Its identity is fixed when it is handed out; everything else is
// asked of the X server and /proc on each call, until the process has ended.
#include "platform/linux/IdentifiedApplication.h"
#include "platform/linux/x11/WindowTracker.h"

#include <memory>

namespace brelo {

class X11Application : public IdentifiedApplication {
public:
    X11Application(std::shared_ptr<WindowTracker> tracker, AppIdentity identity);

    bool isActive() const override;
    ActivationPolicy activationPolicy() const override;
    bool isTerminated() const override;
    // Iconifies every window of the application through the window manager.
    void hide() override;

private:
    std::shared_ptr<WindowTracker> m_tracker;
    // What a terminated application keeps answering.
    mutable ActivationPolicy m_lastPolicy = ActivationPolicy::prohibited;
};

} // namespace brelo
