#include "platform/linux/kwin/KWinDesktop.h"

#include "platform/linux/ClockSeconds.h"
#include "platform/linux/ListedApplication.h"

namespace brelo {
namespace {

class OwnWindow : public AppWindow {
public:
    OwnWindow(std::shared_ptr<AppWindow> window, std::shared_ptr<KWinWindows> windows)
        : m_window(std::move(window)), m_windows(std::move(windows))
    {}
    std::string identifier() const override { return m_window->identifier(); }
    void makeKeyAndOrderFront() override
    {
        // Wayland gives a client no way to raise itself; KWin does it.
        m_window->makeKeyAndOrderFront();
        m_windows->script().activateOwn();
    }

private:
    std::shared_ptr<AppWindow> m_window;
    std::shared_ptr<KWinWindows> m_windows;
};

} // namespace

KWinDesktop::KWinDesktop(QDBusConnection sessionBus, SessionSource session, const std::string& waylandDisplay)
    : LinuxDesktop(std::move(session)),
      m_windows(std::make_shared<KWinWindows>(std::make_unique<KWinScript>(std::move(sessionBus)))),
      m_wayland(WaylandConnection::open(waylandDisplay)), m_idle(m_wayland ? WaylandIdle::open(*m_wayland) : nullptr)
{
    m_windows->script().onStateChanged([this] { m_reachObservers.notify(); });
    m_windows->onReport([this] { keepBack(); });
}

KWinDesktop::~KWinDesktop()
{
    // The applications handed out may outlive the desktop; nothing of it is called back.
    m_windows->script().onStateChanged({});
    m_windows->onReport({});
}

AppHandle KWinDesktop::frontmostApplication()
{
    return frontListedApplication(m_windows, m_front);
}

std::vector<AppHandle> KWinDesktop::runningApplications()
{
    return listedApplications(m_windows);
}

void KWinDesktop::openURL(std::string_view address, std::string_view applicationURL)
{
    // The application that takes the address, when it runs already.
    std::optional<AppIdentity> taking = listedApplicationAt(*m_windows, applicationURL);
    // The outcome is not reported, as the caller ignores it.
    auto launch = launchWithAddress(address, applicationURL);
    if (!launch || launch->error != 0 || !taking) {
        return;
    }
    m_hold.emplace(Hold{std::move(*taking), HandOver(std::move(launch->ended), clockSeconds(CLOCK_MONOTONIC))});
}

void KWinDesktop::keepBack()
{
    if (!m_hold) {
        return;
    }
    if (m_hold->handOver.over(clockSeconds(CLOCK_MONOTONIC))) {
        m_hold.reset();
        return;
    }
    if (listedApplicationShows(*m_windows, m_hold->application)) {
        m_windows->minimize(m_hold->application);
        m_windows->script().activateOwn();
    }
}

void KWinDesktop::activateIgnoringOtherApps()
{
    m_windows->script().activateOwn();
}

std::vector<std::shared_ptr<AppWindow>> KWinDesktop::windows()
{
    std::vector<std::shared_ptr<AppWindow>> result;
    result.reserve(m_own.size());
    for (const auto& own : m_own) {
        result.push_back(std::make_shared<OwnWindow>(own, m_windows));
    }
    return result;
}

void KWinDesktop::addWindow(std::shared_ptr<AppWindow> window, std::function<std::uint32_t()>)
{
    m_own.push_back(std::move(window));
}

std::optional<double> KWinDesktop::secondsSinceLastInput()
{
    return m_idle ? m_idle->secondsSinceLastInput() : std::nullopt;
}

DesktopReach KWinDesktop::reach() const
{
    switch (m_windows->script().state()) {
    case KWinScript::State::noKWin:
    case KWinScript::State::failed:
        return DesktopReach::none;
    case KWinScript::State::loading:
    case KWinScript::State::ready:
        break;
    }
    return DesktopReach::full;
}

ObserverToken KWinDesktop::observeReach(std::function<void()> handler)
{
    return m_reachObservers.add(std::move(handler));
}

} // namespace brelo
