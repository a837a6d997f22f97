#include "platform/linux/LinuxNotifications.h"

#include <QtCore/QCoreApplication>

namespace brelo {

LinuxNotifications::LinuxNotifications(QDBusConnection systemBus, QDBusConnection sessionBus)
    : m_logind(std::make_unique<LogindSession>(std::move(systemBus), m_hub)),
      m_screenSaver(std::make_unique<ScreenSaverWatch>(std::move(sessionBus), m_hub))
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, &m_context,
                         [this] { applicationWillTerminate(); });
    }
}

LinuxNotifications::~LinuxNotifications() = default;

void LinuxNotifications::applicationWillTerminate()
{
    m_hub.post(NotificationCenter::application, notification::willTerminate);
}

ObserverToken LinuxNotifications::observe(NotificationCenter center, std::string_view name,
                                          std::function<void()> handler)
{
    return m_hub.observe(center, name, std::move(handler));
}

} // namespace brelo
