#include "platform/linux/accessible/AccessibleDesktop.h"

#include "platform/linux/IdentifiedApplication.h"
#include "platform/linux/ProcessInfo.h"

#include <algorithm>

namespace brelo {
namespace {

class AccessibleApplication : public IdentifiedApplication {
public:
    AccessibleApplication(AppIdentity identity, std::shared_ptr<const AccessibleDesktop::Front> front)
        : IdentifiedApplication(std::move(identity)), m_front(std::move(front))
    {}

    bool isActive() const override { return m_front->application && m_front->application->sameApplication(identity()); }
    ActivationPolicy activationPolicy() const override { return ActivationPolicy::regular; }
    bool isTerminated() const override { return processEnded(identity()); }
    // The compositor lets no program hide another's windows (the desktop's canHide).
    void hide() override {}

private:
    std::shared_ptr<const AccessibleDesktop::Front> m_front;
};

BusDeadline deadlineFromNow()
{
    return std::chrono::steady_clock::now() + AccessibleDesktop::readBudget;
}

} // namespace

AccessibleDesktop::AccessibleDesktop(std::unique_ptr<FocusedToplevel> focus,
                                     std::unique_ptr<WaylandConnection> connection, SessionSource session)
    : LinuxDesktop(std::move(session)), m_focus(std::move(focus)), m_connection(std::move(connection))
{
    if (m_connection) {
        m_idle = WaylandIdle::open(*m_connection);
    }
}

const AppIdentity& AccessibleDesktop::identityOf(std::int32_t pid)
{
    const auto known = m_identities.find(pid);
    if (known != m_identities.end() && !processEnded(known->second)) {
        return known->second;
    }
    // A Wayland window names no class an ordinary program can read: the entry that
    // starts the process's program, else its program's name stands for the class.
    WindowOwner owner;
    owner.pid = pid;
    if (const auto program = processExecutable(processFolder(pid))) {
        owner.instance = program->filename().string();
        if (const auto entry = m_entries.byProgram(*program)) {
            owner.desktopEntryId = entry->id;
        }
    }
    return m_identities.insert_or_assign(pid, identifyApplication(owner, m_entries)).first->second;
}

void AccessibleDesktop::answered(bool busAnswered)
{
    if (busAnswered != m_busAnswered) {
        m_busAnswered = busAnswered;
        m_reachObservers.notify();
    }
}

AppHandle AccessibleDesktop::frontmostApplication()
{
    const FocusedToplevel::Reading reading = m_focus->read(deadlineFromNow());
    answered(reading.busAnswered);
    std::erase_if(m_identities, [](const auto& known) { return processEnded(known.second); });
    if (!reading.pid) {
        m_front->application.reset();
        return nullptr;
    }
    m_front->application = identityOf(*reading.pid);
    return std::make_shared<AccessibleApplication>(*m_front->application, m_front);
}

std::vector<AppHandle> AccessibleDesktop::runningApplications()
{
    std::vector<AppHandle> result;
    std::vector<AppIdentity> seen;
    for (const std::int32_t pid : m_focus->processes(deadlineFromNow())) {
        const AppIdentity& identity = identityOf(pid);
        const bool known = std::any_of(seen.begin(), seen.end(),
                                       [&](const AppIdentity& other) { return other.sameApplication(identity); });
        if (!known) {
            seen.push_back(identity);
            result.push_back(std::make_shared<AccessibleApplication>(identity, m_front));
        }
    }
    return result;
}

void AccessibleDesktop::openURL(std::string_view address, std::string_view applicationURL)
{
    launchWithAddress(address, applicationURL);
}

std::optional<double> AccessibleDesktop::secondsSinceLastInput()
{
    return m_idle ? m_idle->secondsSinceLastInput() : std::nullopt;
}

DesktopReach AccessibleDesktop::reach() const
{
    return m_busAnswered ? DesktopReach::frontOnly : DesktopReach::none;
}

ObserverToken AccessibleDesktop::observeReach(std::function<void()> handler)
{
    return m_reachObservers.add(std::move(handler));
}

} // namespace brelo
