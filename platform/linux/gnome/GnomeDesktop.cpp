#include "platform/linux/gnome/GnomeDesktop.h"

#include "platform/linux/ClockSeconds.h"
#include "platform/linux/ListedApplication.h"

namespace brelo {
namespace {

// How often the windows of an application taking an address are looked at, in
// milliseconds; only while it takes it.
constexpr int holdCheckInterval = 100;

class OwnWindow : public AppWindow {
public:
    OwnWindow(std::shared_ptr<AppWindow> window, std::shared_ptr<GnomeWindows> windows)
        : m_window(std::move(window)), m_windows(std::move(windows))
    {}
    std::string identifier() const override { return m_window->identifier(); }
    void makeKeyAndOrderFront() override
    {
        // Wayland gives a client no way to raise itself; the shell does it.
        m_window->makeKeyAndOrderFront();
        m_windows->shell().activateOwn();
    }

private:
    std::shared_ptr<AppWindow> m_window;
    std::shared_ptr<GnomeWindows> m_windows;
};

} // namespace

GnomeDesktop::GnomeDesktop(QDBusConnection sessionBus, SessionSource session)
    : LinuxDesktop(std::move(session)),
      m_windows(std::make_shared<GnomeWindows>(std::make_unique<GnomeShell>(std::move(sessionBus))))
{
    m_windows->shell().onStateChanged([this] { m_reachObservers.notify(); });
}

GnomeDesktop::~GnomeDesktop()
{
    // The applications handed out may outlive the desktop; nothing of it is called back.
    m_windows->shell().onStateChanged({});
}

AppHandle GnomeDesktop::frontmostApplication()
{
    return frontListedApplication(m_windows, m_front);
}

std::vector<AppHandle> GnomeDesktop::runningApplications()
{
    return listedApplications(m_windows);
}

void GnomeDesktop::openURL(std::string_view address, std::string_view applicationURL)
{
    // The application that takes the address, when it runs already.
    std::optional<AppIdentity> taking = listedApplicationAt(*m_windows, applicationURL);
    // The outcome is not reported, as the caller ignores it.
    auto launch = launchWithAddress(address, applicationURL);
    if (!launch || launch->error != 0 || !taking) {
        return;
    }
    m_hold.emplace(Hold{std::move(*taking), HandOver(std::move(launch->ended), clockSeconds(CLOCK_MONOTONIC))});
    if (!m_holdTimer) {
        m_holdTimer = std::make_unique<QTimer>();
        m_holdTimer->setInterval(holdCheckInterval);
        QObject::connect(m_holdTimer.get(), &QTimer::timeout, m_holdTimer.get(), [this] { keepBack(); });
    }
    m_holdTimer->start();
}

void GnomeDesktop::keepBack()
{
    if (!m_hold || m_hold->handOver.over(clockSeconds(CLOCK_MONOTONIC))) {
        m_hold.reset();
        m_holdTimer->stop();
        return;
    }
    if (listedApplicationShows(*m_windows, m_hold->application)) {
        m_windows->minimize(m_hold->application);
        m_windows->shell().activateOwn();
    }
}

void GnomeDesktop::activateIgnoringOtherApps()
{
    m_windows->shell().activateOwn();
}

std::vector<std::shared_ptr<AppWindow>> GnomeDesktop::windows()
{
    std::vector<std::shared_ptr<AppWindow>> result;
    result.reserve(m_own.size());
    for (const auto& own : m_own) {
        result.push_back(std::make_shared<OwnWindow>(own, m_windows));
    }
    return result;
}

void GnomeDesktop::addWindow(std::shared_ptr<AppWindow> window, std::function<std::uint32_t()>)
{
    m_own.push_back(std::move(window));
}

std::optional<double> GnomeDesktop::secondsSinceLastInput()
{
    return m_windows->shell().secondsSinceLastInput();
}

DesktopReach GnomeDesktop::reach() const
{
    switch (m_windows->shell().state()) {
    case GnomeShell::State::noShell:
        return DesktopReach::none;
    case GnomeShell::State::extensionMissing:
        return DesktopReach::pluginMissing;
    case GnomeShell::State::connecting:
    case GnomeShell::State::ready:
        break;
    }
    return DesktopReach::full;
}

ObserverToken GnomeDesktop::observeReach(std::function<void()> handler)
{
    return m_reachObservers.add(std::move(handler));
}

} // namespace brelo
