#include "platform/linux/wlroots/WlrootsDesktop.h"

#include "platform/linux/ClockSeconds.h"
#include "platform/linux/wlroots/WlrootsApplication.h"

#include <algorithm>

namespace brelo {
namespace {

class OwnWindow : public AppWindow {
public:
    OwnWindow(std::shared_ptr<AppWindow> window, std::shared_ptr<WlrootsWindows> windows)
        : m_window(std::move(window)), m_windows(std::move(windows))
    {}
    std::string identifier() const override { return m_window->identifier(); }
    void makeKeyAndOrderFront() override
    {
        // Wayland gives a client no way to raise itself; the compositor does it.
        m_window->makeKeyAndOrderFront();
        m_windows->activateOwn();
    }

private:
    std::shared_ptr<AppWindow> m_window;
    std::shared_ptr<WlrootsWindows> m_windows;
};

} // namespace

WlrootsDesktop::WlrootsDesktop(std::unique_ptr<WlrootsWindows> windows, SessionSource session)
    : LinuxDesktop(std::move(session)), m_windows(std::move(windows))
{
    m_windows->onChanged([this] { windowsChanged(); });
}

WlrootsDesktop::~WlrootsDesktop()
{
    // The applications handed out may outlive the desktop; nothing of it is called back.
    m_windows->onChanged({});
}

void WlrootsDesktop::windowsChanged()
{
    const double now = clockSeconds(CLOCK_MONOTONIC);
    if (m_hold && m_hold->handOver.over(now)) {
        m_hold.reset();
    }
    if (m_hold) {
        const auto windows = m_windows->listed();
        const bool forward = std::any_of(windows.begin(), windows.end(), [this](const auto& listed) {
            return listed.first.activated && listed.second.sameApplication(m_hold->application);
        });
        if (forward) {
            m_windows->hide(m_hold->application);
            m_windows->activateOwn();
        }
    }
    if (m_serving != m_windows->serving()) {
        m_serving = m_windows->serving();
        m_reachObservers.notify();
    }
}

AppHandle WlrootsDesktop::frontmostApplication()
{
    return m_front.handOut(m_windows->frontApplication(), [this](const AppIdentity& identity) {
        return std::make_shared<WlrootsApplication>(m_windows, identity);
    });
}

std::vector<AppHandle> WlrootsDesktop::runningApplications()
{
    std::vector<AppHandle> result;
    std::vector<AppIdentity> seen;
    for (auto& [toplevel, identity] : m_windows->listed()) {
        const bool known = std::any_of(seen.begin(), seen.end(),
                                       [&](const AppIdentity& other) { return other.sameApplication(identity); });
        if (!known) {
            seen.push_back(identity);
            result.push_back(std::make_shared<WlrootsApplication>(m_windows, std::move(identity)));
        }
    }
    return result;
}

void WlrootsDesktop::openURL(std::string_view address, std::string_view applicationURL)
{
    // The application that takes the address, when it runs already.
    std::optional<AppIdentity> taking;
    for (auto& [toplevel, identity] : m_windows->listed()) {
        if (applicationLocation(identity) == applicationURL) {
            taking = std::move(identity);
            break;
        }
    }
    // The outcome is not reported, as the caller ignores it.
    auto launch = launchWithAddress(address, applicationURL);
    if (launch && launch->error == 0 && taking) {
        m_hold.emplace(Hold{std::move(*taking), HandOver(std::move(launch->ended), clockSeconds(CLOCK_MONOTONIC))});
    }
}

void WlrootsDesktop::activateIgnoringOtherApps()
{
    m_windows->activateOwn();
}

std::vector<std::shared_ptr<AppWindow>> WlrootsDesktop::windows()
{
    std::vector<std::shared_ptr<AppWindow>> result;
    result.reserve(m_own.size());
    for (const auto& own : m_own) {
        result.push_back(std::make_shared<OwnWindow>(own, m_windows));
    }
    return result;
}

void WlrootsDesktop::addWindow(std::shared_ptr<AppWindow> window, std::function<std::uint32_t()>)
{
    m_own.push_back(std::move(window));
}

std::optional<double> WlrootsDesktop::secondsSinceLastInput()
{
    return m_windows->secondsSinceLastInput();
}

DesktopReach WlrootsDesktop::reach() const
{
    return m_windows->serving() ? DesktopReach::full : DesktopReach::none;
}

ObserverToken WlrootsDesktop::observeReach(std::function<void()> handler)
{
    return m_reachObservers.add(std::move(handler));
}

} // namespace brelo
