#pragma once
// A running application on a GNOME Shell desktop: the windows of one process that share
// an application. Its identity is fixed when it is handed out; everything else is asked
// of the shell and /proc on each call, until the process has ended.
#include "platform/Desktop.h"
#include "platform/linux/AppIdentity.h"
#include "platform/linux/gnome/GnomeWindows.h"

#include <memory>

namespace brelo {

class GnomeApplication : public RunningApplication {
public:
    GnomeApplication(std::shared_ptr<GnomeWindows> windows, AppIdentity identity);

    std::optional<std::string> bundleIdentifier() const override { return m_identity.identifier; }
    std::optional<std::string> localizedName() const override { return m_identity.name; }
    bool isActive() const override;
    std::int32_t processIdentifier() const override { return m_identity.pid; }
    std::optional<std::string> bundleURL() const override;
    ActivationPolicy activationPolicy() const override;
    bool isTerminated() const override;
    // Minimises every window of the application through the shell.
    void hide() override;

    const AppIdentity& identity() const { return m_identity; }

private:
    std::shared_ptr<GnomeWindows> m_windows;
    AppIdentity m_identity;
    // What a terminated application keeps answering.
    mutable std::optional<std::string> m_lastURL;
    mutable ActivationPolicy m_lastPolicy = ActivationPolicy::prohibited;
};

} // namespace brelo
