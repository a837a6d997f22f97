#include "platform/linux/LinuxDesktop.h"

#include "platform/linux/ClockSeconds.h"

#include <filesystem>
#include <string>

namespace brelo {

std::vector<AppHandle> LinuxDesktop::runningApplicationsWithBundleIdentifier(std::string_view bundleId)
{
    std::vector<AppHandle> result;
    for (auto& app : runningApplications()) {
        if (app->bundleIdentifier() == bundleId) {
            result.push_back(std::move(app));
        }
    }
    return result;
}

std::optional<SessionDictionary> LinuxDesktop::sessionDictionary()
{
    SessionDictionary session = m_session ? m_session() : SessionDictionary{};
    if (screenLockedHere()) {
        session.insert_or_assign(std::string(sessionScreenIsLocked), true);
    }
    return session;
}

double LinuxDesktop::systemUptime()
{
    return clockSeconds(CLOCK_MONOTONIC);
}

double LinuxDesktop::wallClock()
{
    return clockSeconds(CLOCK_REALTIME);
}

std::optional<Launch> LinuxDesktop::launchWithAddress(std::string_view address, std::string_view applicationURL)
{
    if (address.empty() || address.front() == '-') {
        return std::nullopt;
    }
    const std::filesystem::path location(applicationURL);
    if (location.extension() == ".desktop") {
        return launchEntry(location, std::string(address));
    }
    return launchDetached(location, std::string(address));
}

} // namespace brelo
