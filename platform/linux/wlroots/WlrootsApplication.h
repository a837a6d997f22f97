#pragma once
// A running application on a wlroots compositor: the windows that share an application.
// The compositor tells no process, so the application lasts as long as one of its
// windows. Its identity is fixed when it is handed out.
#include "platform/linux/IdentifiedApplication.h"
#include "platform/linux/wlroots/WlrootsWindows.h"

#include <memory>

namespace brelo {

class WlrootsApplication : public IdentifiedApplication {
public:
    WlrootsApplication(std::shared_ptr<WlrootsWindows> windows, AppIdentity identity);

    bool isActive() const override;
    ActivationPolicy activationPolicy() const override;
    bool isTerminated() const override;
    void hide() override;

private:
    std::shared_ptr<WlrootsWindows> m_windows;
};

} // namespace brelo
