#include "platform/linux/x11/X11Desktop.h"

#include "platform/linux/x11/X11Application.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>

#include <unistd.h>

#include <algorithm>

namespace brelo {
namespace {

// This process's first window on screen, for a window whose own id is not known.
std::optional<XWindow> firstOwnWindow(WindowTracker& tracker)
{
    XcbConnection* connection = tracker.connection();
    const auto self = static_cast<std::int32_t>(::getpid());
    for (const auto& [window, identity] : tracker.listedWindows()) {
        if (identity.pid == self && connection->isViewable(window)) {
            return window;
        }
    }
    return std::nullopt;
}

// The window when it is on screen: the given one, else this process's first.
std::optional<XWindow> onScreen(WindowTracker& tracker, const std::function<std::uint32_t()>& nativeWindow)
{
    XcbConnection* connection = tracker.connection();
    if (connection == nullptr) {
        return std::nullopt;
    }
    const auto window = nativeWindow ? std::optional<XWindow>(nativeWindow()) : firstOwnWindow(tracker);
    if (!window || *window == 0 || !connection->isViewable(*window)) {
        return std::nullopt;
    }
    return window;
}

class OwnAppWindow : public AppWindow {
public:
    OwnAppWindow(std::shared_ptr<AppWindow> window, std::function<std::uint32_t()> nativeWindow,
                 std::shared_ptr<WindowTracker> tracker)
        : m_window(std::move(window)), m_nativeWindow(std::move(nativeWindow)), m_tracker(std::move(tracker))
    {}
    std::string identifier() const override { return m_window->identifier(); }
    void makeKeyAndOrderFront() override
    {
        m_window->makeKeyAndOrderFront();
        // A window that is not mapped yet is activated by its toolkit once it is.
        if (const auto window = onScreen(*m_tracker, m_nativeWindow)) {
            m_tracker->activate(*window);
        }
    }

private:
    std::shared_ptr<AppWindow> m_window;
    std::function<std::uint32_t()> m_nativeWindow;
    std::shared_ptr<WindowTracker> m_tracker;
};

} // namespace

X11Desktop::X11Desktop(SessionSource session)
    : LinuxDesktop(std::move(session)), m_tracker(std::make_shared<WindowTracker>(XcbConnection::open()))
{
    XcbConnection* connection = m_tracker->connection();
    if (connection == nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    m_changes = std::make_unique<QSocketNotifier>(connection->fileDescriptor(), QSocketNotifier::Read);
    m_tracker->socketFollowed();
    QObject::connect(m_changes.get(), &QSocketNotifier::activated, m_changes.get(), [this] {
        m_tracker->takeArrivedChanges();
        // A closed connection stays readable; it has nothing more to say.
        if (!m_tracker->connection()->usable()) {
            m_changes->setEnabled(false);
            m_reachObservers.notify();
        }
    });
}

X11Desktop::~X11Desktop() = default;

AppHandle X11Desktop::frontmostApplication()
{
    return m_front.handOut(m_tracker->activeApplication(), [this](const AppIdentity& identity) {
        return std::make_shared<X11Application>(m_tracker, identity);
    });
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

void X11Desktop::openURL(std::string_view address, std::string_view applicationURL)
{
    // The windows of the application that takes the address, when it runs already.
    std::vector<XWindow> windows;
    for (auto& [window, identity] : m_tracker->listedWindows()) {
        if (X11Application(m_tracker, std::move(identity)).bundleURL() == applicationURL) {
            windows.push_back(window);
        }
    }
    // The outcome is not reported, as the caller ignores it.
    auto launch = launchWithAddress(address, applicationURL);
    if (launch && launch->error == 0) {
        m_tracker->holdBack(std::move(windows), std::move(launch->ended));
    }
}

void X11Desktop::activateIgnoringOtherApps()
{
    for (const OwnWindow& own : m_windows) {
        if (const auto window = onScreen(*m_tracker, own.nativeWindow)) {
            m_tracker->activate(*window);
            return;
        }
    }
}

std::vector<std::shared_ptr<AppWindow>> X11Desktop::windows()
{
    std::vector<std::shared_ptr<AppWindow>> result;
    result.reserve(m_windows.size());
    for (const OwnWindow& own : m_windows) {
        result.push_back(std::make_shared<OwnAppWindow>(own.window, own.nativeWindow, m_tracker));
    }
    return result;
}

void X11Desktop::addWindow(std::shared_ptr<AppWindow> window, std::function<std::uint32_t()> x11Window)
{
    m_windows.push_back({std::move(window), std::move(x11Window)});
}

DesktopReach X11Desktop::reach() const
{
    XcbConnection* connection = m_tracker->connection();
    return connection != nullptr && connection->usable() ? DesktopReach::full : DesktopReach::none;
}

ObserverToken X11Desktop::observeReach(std::function<void()> handler)
{
    return m_reachObservers.add(std::move(handler));
}

std::optional<double> X11Desktop::secondsSinceLastInput()
{
    XcbConnection* connection = m_tracker->connection();
    if (connection == nullptr) {
        return std::nullopt;
    }
    // The alarms that arrived and were not read yet.
    m_tracker->takeChanges();
    return connection->idleSeconds();
}

} // namespace brelo
