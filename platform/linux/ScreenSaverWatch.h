#pragma once
// Screens going dark and coming back, from the session bus's screen saver (the
// freedesktop.org interface, and GNOME's own). Posts each change once to the hub, on
// the main thread.
#include "platform/linux/NotificationHub.h"

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>

#include <optional>

namespace brelo {

class ScreenSaverWatch : public QObject {
    Q_OBJECT

public:
    // hub must outlive the watch.
    ScreenSaverWatch(QDBusConnection bus, NotificationHub& hub);

private Q_SLOTS:
    void activeChanged(bool active);

private:
    NotificationHub& m_hub;
    // A desktop may announce one change on both interfaces.
    std::optional<bool> m_active;
};

} // namespace brelo
