#include "platform/linux/NoForegroundDesktop.h"

#include "platform/linux/ClockSeconds.h"
#include "platform/linux/DetachedLaunch.h"

#include <filesystem>

namespace brelo {

void NoForegroundDesktop::openURL(std::string_view address, std::string_view applicationURL)
{
    if (!address.empty() && address.front() != '-') {
        launchDetached(std::filesystem::path(applicationURL), std::string(address));
    }
}

std::optional<SessionDictionary> NoForegroundDesktop::sessionDictionary()
{
    return m_session ? m_session() : SessionDictionary{};
}

double NoForegroundDesktop::systemUptime()
{
    return clockSeconds(CLOCK_MONOTONIC);
}

double NoForegroundDesktop::wallClock()
{
    return clockSeconds(CLOCK_REALTIME);
}

ObserverToken NoForegroundDesktop::observeReach(std::function<void()> handler)
{
    return std::make_shared<std::function<void()>>(std::move(handler));
}

} // namespace brelo
