#include "platform/linux/X11Desktop.h"

#include "platform/linux/DetachedLaunch.h"
#include "platform/linux/X11Application.h"

#include <time.h>

#include <algorithm>

namespace brelo {
namespace {

double seconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Brings one of this application's windows forward: the toolkit shows and raises it,
// and the window manager is asked to activate it as a pager would, which focus-stealing
// prevention lets through. A window that is not mapped yet is activated by the toolkit
// once it is.
void bringForward(const OwnWindows::Window& window, WindowTracker& tracker)
{
    if (window.bringForward) {
        window.bringForward();
    }
    XcbConnection* connection = tracker.connection();
    const std::uint32_t native = window.nativeWindow ? window.nativeWindow() : 0;
    if (connection != nullptr && native != 0 && connection->isViewable(native)) {
        connection->activate(native);
    }
}

// Holds the registration weakly: once the user interface drops the window, its
// callbacks may point at nothing.
class OwnAppWindow : public AppWindow {
public:
    OwnAppWindow(const std::shared_ptr<const OwnWindows::Window>& window, std::shared_ptr<WindowTracker> tracker)
        : m_identifier(window->identifier), m_window(window), m_tracker(std::move(tracker))
    {}
    std::string identifier() const override { return m_identifier; }
    void makeKeyAndOrderFront() override
    {
        if (const auto window = m_window.lock()) {
            bringForward(*window, *m_tracker);
        }
    }

private:
    std::string m_identifier;
    std::weak_ptr<const OwnWindows::Window> m_window;
    std::shared_ptr<WindowTracker> m_tracker;
};

} // namespace

X11Desktop::X11Desktop(OwnWindows& ownWindows, SessionSource session)
    : m_tracker(std::make_shared<WindowTracker>(XcbConnection::open())), m_ownWindows(ownWindows),
      m_session(std::move(session))
{}

AppHandle X11Desktop::frontmostApplication()
{
    auto identity = m_tracker->activeApplication();
    if (!identity) {
        return nullptr;
    }
    return std::make_shared<X11Application>(m_tracker, std::move(*identity));
}

std::vector<AppHandle> X11Desktop::runningApplications()
{
    std::vector<AppIdentity> applications;
    for (auto& [window, identity] : m_tracker->listedWindows()) {
        const bool known = std::any_of(applications.begin(), applications.end(),
                                       [&](const AppIdentity& seen) { return seen.sameApplication(identity); });
        if (!known) {
            applications.push_back(std::move(identity));
        }
    }
    std::vector<AppHandle> result;
    result.reserve(applications.size());
    for (auto& identity : applications) {
        result.push_back(std::make_shared<X11Application>(m_tracker, std::move(identity)));
    }
    return result;
}

std::vector<AppHandle> X11Desktop::runningApplicationsWithBundleIdentifier(std::string_view bundleId)
{
    std::vector<AppHandle> result;
    for (auto& app : runningApplications()) {
        if (app->bundleIdentifier() == bundleId) {
            result.push_back(std::move(app));
        }
    }
    return result;
}

void X11Desktop::openURL(std::string_view address, std::string_view applicationURL)
{
    if (address.empty() || address.front() == '-') {
        return;
    }
    // The outcome is not reported, as the caller ignores it.
    launchDetached(std::filesystem::path(applicationURL), std::string(address));
}

void X11Desktop::activateIgnoringOtherApps()
{
    XcbConnection* connection = m_tracker->connection();
    if (connection == nullptr) {
        return;
    }
    for (const auto& window : m_ownWindows.list()) {
        const std::uint32_t native = window->nativeWindow ? window->nativeWindow() : 0;
        if (native != 0 && connection->isViewable(native)) {
            connection->activate(native);
            return;
        }
    }
}

std::vector<std::shared_ptr<AppWindow>> X11Desktop::windows()
{
    std::vector<std::shared_ptr<AppWindow>> result;
    for (const auto& window : m_ownWindows.list()) {
        result.push_back(std::make_shared<OwnAppWindow>(window, m_tracker));
    }
    return result;
}

std::optional<SessionDictionary> X11Desktop::sessionDictionary()
{
    return m_session ? m_session() : SessionDictionary{};
}

std::optional<double> X11Desktop::secondsSinceLastInput()
{
    XcbConnection* connection = m_tracker->connection();
    if (connection == nullptr) {
        return std::nullopt;
    }
    const auto idle = connection->idleMilliseconds();
    if (!idle) {
        return std::nullopt;
    }
    return static_cast<double>(*idle) / 1000.0;
}

double X11Desktop::systemUptime()
{
    return seconds(CLOCK_MONOTONIC);
}

double X11Desktop::wallClock()
{
    return seconds(CLOCK_REALTIME);
}

} // namespace brelo
