#include "platform/linux/wayland/WaylandIdle.h"

#include "platform/linux/ClockSeconds.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

namespace brelo {
namespace {

class ExtIdle : public WaylandIdle {
public:
    ExtIdle(WaylandConnection& connection, ext_idle_notifier_v1* notifier)
        : WaylandIdle(connection), m_notifier(notifier),
          m_notification(ext_idle_notifier_v1_get_idle_notification(notifier, resolution, connection.seat()))
    {
        static const ext_idle_notification_v1_listener listener{
            [](void* data, ext_idle_notification_v1*) { static_cast<ExtIdle*>(data)->leftAlone(); },
            [](void* data, ext_idle_notification_v1*) { static_cast<ExtIdle*>(data)->used(); },
        };
        ext_idle_notification_v1_add_listener(m_notification.get(), &listener, this);
        connection.flush();
    }

private:
    WaylandPtr<ext_idle_notifier_v1, ext_idle_notifier_v1_destroy> m_notifier;
    WaylandPtr<ext_idle_notification_v1, ext_idle_notification_v1_destroy> m_notification;
};

class KdeIdle : public WaylandIdle {
public:
    KdeIdle(WaylandConnection& connection, org_kde_kwin_idle* idle)
        : WaylandIdle(connection), m_idle(idle),
          m_timeout(org_kde_kwin_idle_get_idle_timeout(idle, connection.seat(), resolution))
    {
        static const org_kde_kwin_idle_timeout_listener listener{
            [](void* data, org_kde_kwin_idle_timeout*) { static_cast<KdeIdle*>(data)->leftAlone(); },
            [](void* data, org_kde_kwin_idle_timeout*) { static_cast<KdeIdle*>(data)->used(); },
        };
        org_kde_kwin_idle_timeout_add_listener(m_timeout.get(), &listener, this);
        connection.flush();
    }

private:
    WaylandPtr<org_kde_kwin_idle, org_kde_kwin_idle_destroy> m_idle;
    WaylandPtr<org_kde_kwin_idle_timeout, org_kde_kwin_idle_timeout_release> m_timeout;
};

} // namespace

std::unique_ptr<WaylandIdle> WaylandIdle::open(WaylandConnection& connection)
{
    if (connection.seat() == nullptr) {
        return nullptr;
    }
    if (auto* notifier = static_cast<ext_idle_notifier_v1*>(connection.bind(ext_idle_notifier_v1_interface, 1))) {
        return std::make_unique<ExtIdle>(connection, notifier);
    }
    if (auto* idle = static_cast<org_kde_kwin_idle*>(connection.bind(org_kde_kwin_idle_interface, 1))) {
        return std::make_unique<KdeIdle>(connection, idle);
    }
    return nullptr;
}

void WaylandIdle::leftAlone()
{
    m_leftAloneSince = clockSeconds(CLOCK_MONOTONIC) - resolution / 1000.0;
}

std::optional<double> WaylandIdle::secondsSinceLastInput() const
{
    if (m_connection.lost()) {
        return std::nullopt;
    }
    if (!m_leftAloneSince) {
        return 0.0;
    }
    return clockSeconds(CLOCK_MONOTONIC) - *m_leftAloneSince;
}

} // namespace brelo
