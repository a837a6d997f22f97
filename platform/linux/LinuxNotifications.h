#pragma once
// The session's notifications on Linux: sleep, wake, session and screen lock from logind
// on the system bus, screens from the session bus's screen saver, will-terminate from
// the application's about-to-quit. Construct on the main thread after the
// QCoreApplication; handlers run on it.
#include "platform/Notifications.h"
#include "platform/linux/LogindSession.h"
#include "platform/linux/NotificationHub.h"
#include "platform/linux/ScreenSaverWatch.h"

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>

#include <memory>

namespace brelo {

class LinuxNotifications : public Notifications {
public:
    LinuxNotifications(QDBusConnection systemBus, QDBusConnection sessionBus);
    ~LinuxNotifications() override;

    ObserverToken observe(NotificationCenter center, std::string_view name, std::function<void()> handler) override;

    // Sends will-terminate, as about-to-quit does: for a way out that bypasses it.
    void applicationWillTerminate();

    // From logind, kept up to date as it changes: present but without keys where logind
    // is not running. The same object for the notifications' life.
    const SessionDictionary& sessionDictionary() const { return m_logind->dictionary(); }

private:
    NotificationHub m_hub;
    std::unique_ptr<LogindSession> m_logind;
    std::unique_ptr<ScreenSaverWatch> m_screenSaver;
    // Ends the about-to-quit connection together with this object.
    QObject m_context;
};

} // namespace brelo
