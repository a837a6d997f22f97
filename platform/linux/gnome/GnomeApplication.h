#pragma once
// A running application on a GNOME Shell desktop: the windows of one process that share
// an application. Its identity is fixed when it is handed out; everything else is asked
// of the shell and /proc on each call, until the process has ended.
#include "platform/linux/IdentifiedApplication.h"
#include "platform/linux/gnome/GnomeWindows.h"

#include <memory>

namespace brelo {

class GnomeApplication : public IdentifiedApplication {
public:
    GnomeApplication(std::shared_ptr<GnomeWindows> windows, AppIdentity identity);

    bool isActive() const override;
    ActivationPolicy activationPolicy() const override;
    bool isTerminated() const override;
    // Minimises every window of the application through the shell.
    void hide() override;

private:
    std::shared_ptr<GnomeWindows> m_windows;
    // What a terminated application keeps answering.
    mutable ActivationPolicy m_lastPolicy = ActivationPolicy::prohibited;
};

} // namespace brelo
