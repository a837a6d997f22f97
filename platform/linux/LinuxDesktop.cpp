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

const SessionDictionary* LinuxDesktop::sessionDictionary()
{
    static const SessionDictionary noKeys;
    const SessionDictionary& source = m_session != nullptr ? *m_session : noKeys;
    if (!screenLockedHere()) {
        m_lockedFrom.reset();
        return &source;
    }
    if (m_lockedFrom != source) {
        m_lockedFrom = source;
        m_lockedHere = source;
        m_lockedHere.insert_or_assign(std::string(sessionScreenIsLocked), true);
    }
    return &m_lockedHere;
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
