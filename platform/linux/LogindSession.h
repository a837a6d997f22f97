#pragma once
// This process's login session as logind on the system bus tells it: sleep and wake,
// the session becoming active or not, and its screen lock. Posts the changes to the hub
// on the main thread, once per change, and holds a delay inhibitor so that the
// will-sleep handlers run before the machine sleeps. Follows logind leaving and
// coming back on the bus.
#include "platform/Desktop.h"
#include "platform/linux/NotificationHub.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusServiceWatcher>
#include <QtDBus/QDBusUnixFileDescriptor>

#include <cstdint>
#include <optional>

namespace brelo {

class LogindSession : public QObject {
    Q_OBJECT

public:
    // hub must outlive the session.
    LogindSession(QDBusConnection bus, NotificationHub& hub);
    ~LogindSession() override;

    // The session's lock and console state; no keys where logind is not running or
    // knows no session of this process. Kept up to date from logind's change signals: the
    // same object for the session's life, changed only when logind says so.
    const SessionDictionary& dictionary() const { return m_dictionary; }

private Q_SLOTS:
    void prepareForSleep(bool start);
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void attach();
    void detach();
    bool useSession(const QString& path);
    void readProperty(const QString& name);
    void apply(const QString& name, const QVariant& value);
    void setActive(bool active);
    void setLocked(bool locked);
    void updateDictionary();
    void takeInhibitor();
    void releaseInhibitor();

    QDBusConnection m_bus;
    NotificationHub& m_hub;
    QDBusServiceWatcher m_watcher;
    QString m_session; // object path; empty without a session
    std::optional<bool> m_active;
    std::optional<bool> m_locked;
    SessionDictionary m_dictionary;
    bool m_sleeping = false;
    std::optional<QDBusUnixFileDescriptor> m_inhibitor;
    // Numbers the inhibitor requests; the answer to a superseded one is dropped.
    std::uint64_t m_inhibitRequest = 0;
};

} // namespace brelo
