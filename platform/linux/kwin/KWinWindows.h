#pragma once
// The windows of a KDE Plasma desktop as Brelo's KWin script reports them, each with its
// application worked out once while the window's description stays the same. Shared by
// the desktop and the running applications it hands out, which may outlive it.
#include "platform/linux/AppIdentity.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/kwin/KWinScript.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brelo {

class KWinWindows {
public:
    explicit KWinWindows(std::unique_ptr<KWinScript> script);

    KWinScript& script() { return *m_script; }
    // Called after each report, once the windows it no longer has are forgotten.
    void onReport(std::function<void()> handler) { m_reported = std::move(handler); }

    // The application of the active window; nothing without one.
    const AppIdentity* frontApplication();
    // Every window with its application; nothing before the script has reported.
    std::optional<std::vector<std::pair<KWinWindow, AppIdentity>>> listed();
    // Minimises every window of the application.
    void minimize(const AppIdentity& application);

private:
    const AppIdentity& identityOf(const KWinWindow& window);

    struct Known {
        KWinWindow window;
        AppIdentity identity;
    };

    std::unique_ptr<KWinScript> m_script;
    DesktopEntries m_entries;
    std::map<std::string, Known> m_known;
    std::function<void()> m_reported;
};

} // namespace brelo
