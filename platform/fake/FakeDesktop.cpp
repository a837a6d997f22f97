#include "platform/fake/FakeDesktop.h"

namespace brelo::fake {

FakeApp::FakeApp(std::optional<std::string> bundleId, std::optional<std::string> name, std::int32_t pid)
    : m_bundleId(std::move(bundleId)), m_name(std::move(name)), m_pid(pid)
{}

AppHandle FakeDesktop::frontmostApplication()
{
    ++m_calls;
    return m_front;
}

std::vector<AppHandle> FakeDesktop::runningApplications()
{
    ++m_calls;
    return {m_apps.begin(), m_apps.end()};
}

std::vector<AppHandle> FakeDesktop::runningApplicationsWithBundleIdentifier(std::string_view bundleId)
{
    ++m_calls;
    std::vector<AppHandle> result;
    for (const auto& app : m_apps) {
        if (app->bundleIdentifier() == bundleId) {
            result.push_back(app);
        }
    }
    return result;
}

void FakeDesktop::openURL(std::string_view address, std::string_view applicationURL)
{
    m_opened.push_back({std::string(address), std::string(applicationURL)});
}

std::vector<std::shared_ptr<AppWindow>> FakeDesktop::windows()
{
    return {m_windows.begin(), m_windows.end()};
}

const SessionDictionary* FakeDesktop::sessionDictionary()
{
    ++m_calls;
    return m_session ? &*m_session : nullptr;
}

std::optional<double> FakeDesktop::secondsSinceLastInput()
{
    ++m_calls;
    return m_idle;
}

std::shared_ptr<FakeApp> FakeDesktop::addApp(std::optional<std::string> bundleId, std::optional<std::string> name,
                                             std::int32_t pid)
{
    auto app = std::make_shared<FakeApp>(std::move(bundleId), std::move(name), pid);
    m_apps.push_back(app);
    return app;
}

void FakeDesktop::setClocks(double wall, double uptime)
{
    m_wall = wall;
    m_uptime = uptime;
}

void FakeDesktop::advance(double seconds)
{
    m_wall += seconds;
    m_uptime += seconds;
}

std::shared_ptr<FakeWindow> FakeDesktop::addWindow(std::string identifier)
{
    auto window = std::make_shared<FakeWindow>(std::move(identifier));
    m_windows.push_back(window);
    return window;
}

} // namespace brelo::fake
