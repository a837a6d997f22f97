#pragma once
// A running application on a KDE Plasma desktop: the windows of one process that share
// an application. Its identity is fixed when it is handed out; everything else is asked
// of KWin and /proc on each call, until the process has ended.
#include "platform/linux/IdentifiedApplication.h"
#include "platform/linux/kwin/KWinWindows.h"

#include <memory>

namespace brelo {

class KWinApplication : public IdentifiedApplication {
public:
    KWinApplication(std::shared_ptr<KWinWindows> windows, AppIdentity identity);

    bool isActive() const override;
    ActivationPolicy activationPolicy() const override;
    bool isTerminated() const override;
    // Minimises every window of the application through KWin.
    void hide() override;

private:
    std::shared_ptr<KWinWindows> m_windows;
    // What a terminated application keeps answering.
    mutable ActivationPolicy m_lastPolicy = ActivationPolicy::prohibited;
};

} // namespace brelo
