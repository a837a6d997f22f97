#include "platform/linux/ScreenSaverWatch.h"

namespace brelo {

ScreenSaverWatch::ScreenSaverWatch(QDBusConnection bus, NotificationHub& hub) : m_hub(hub)
{
    for (const QString& name :
         {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")}) {
        const QString path = QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), QLatin1Char('/'));
        bus.connect(name, path, name, QStringLiteral("ActiveChanged"), this, SLOT(activeChanged(bool)));
    }
}

void ScreenSaverWatch::activeChanged(bool active)
{
    if (m_active == active) {
        return;
    }
    m_active = active;
    m_hub.post(NotificationCenter::workspace, active ? notification::screensDidSleep : notification::screensDidWake);
}

} // namespace brelo
