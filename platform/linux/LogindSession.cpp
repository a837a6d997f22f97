#include "platform/linux/LogindSession.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusVariant>

#include <unistd.h>

#include <cstdlib>

namespace brelo {
namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString activeProperty = QStringLiteral("Active");
const QString lockedProperty = QStringLiteral("LockedHint");

// logind answers at once; a bus that does not must not hold up the application.
constexpr int callTimeout = 2000; // milliseconds

QDBusMessage managerCall(const QString& method)
{
    return QDBusMessage::createMethodCall(service, managerPath, managerInterface, method);
}

} // namespace

LogindSession::LogindSession(QDBusConnection bus, NotificationHub& hub)
    : m_bus(std::move(bus)), m_hub(hub), m_watcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    m_bus.connect(service, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                  SLOT(prepareForSleep(bool)));
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                detach();
                if (!owner.isEmpty()) {
                    attach();
                }
            });
    attach();
}

LogindSession::~LogindSession() = default;

void LogindSession::updateDictionary()
{
    m_dictionary.clear();
    if (m_session.isEmpty()) {
        return;
    }
    if (m_locked) {
        m_dictionary.emplace(std::string(sessionScreenIsLocked), *m_locked);
    }
    if (m_active) {
        m_dictionary.emplace(std::string(sessionOnConsole), *m_active);
    }
}

void LogindSession::attach()
{
    // The session this process runs in; else the one its environment names, for a
    // process started outside its session (a systemd user service); else the one
    // logind picks for the user.
    QDBusMessage byPid = managerCall(QStringLiteral("GetSessionByPID"));
    byPid << static_cast<quint32>(::getpid());
    QList<QDBusMessage> candidates{byPid};
    if (const char* id = std::getenv("XDG_SESSION_ID"); id != nullptr && id[0] != '\0') {
        candidates.append(managerCall(QStringLiteral("GetSession")) << QString::fromUtf8(id));
    }
    candidates.append(managerCall(QStringLiteral("GetSession")) << QStringLiteral("auto"));
    for (const QDBusMessage& call : candidates) {
        const QDBusReply<QDBusObjectPath> path = m_bus.call(call, QDBus::Block, callTimeout);
        if (path.isValid() && useSession(path.value().path())) {
            break;
        }
    }
    takeInhibitor();
}

bool LogindSession::useSession(const QString& path)
{
    // Subscribe first, so that no change between the reading and the subscription is lost.
    m_bus.connect(service, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    QDBusMessage getAll = QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("GetAll"));
    getAll << sessionInterface;
    const QDBusReply<QVariantMap> properties = m_bus.call(getAll, QDBus::Block, callTimeout);
    if (!properties.isValid() || !properties.value().contains(activeProperty)) {
        m_bus.disconnect(service, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                         SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        return false;
    }
    m_session = path;
    for (const QString& name : {activeProperty, lockedProperty}) {
        if (properties.value().contains(name)) {
            apply(name, properties.value().value(name));
        }
    }
    updateDictionary();
    return true;
}

void LogindSession::detach()
{
    if (!m_session.isEmpty()) {
        m_bus.disconnect(service, m_session, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                         SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        m_session.clear();
        updateDictionary();
    }
    releaseInhibitor();
}

void LogindSession::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                      const QStringList& invalidated)
{
    if (interface != sessionInterface) {
        return;
    }
    for (const QString& name : {activeProperty, lockedProperty}) {
        if (changed.contains(name)) {
            apply(name, changed.value(name));
        } else if (invalidated.contains(name)) {
            readProperty(name);
        }
    }
}

void LogindSession::readProperty(const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, m_session, propertiesInterface, QStringLiteral("Get"));
    get << sessionInterface << name;
    const QDBusReply<QDBusVariant> value = m_bus.call(get, QDBus::Block, callTimeout);
    if (value.isValid()) {
        apply(name, value.value().variant());
    }
}

void LogindSession::apply(const QString& name, const QVariant& value)
{
    if (value.metaType().id() != QMetaType::Bool) {
        return;
    }
    if (name == activeProperty) {
        setActive(value.toBool());
    } else if (name == lockedProperty) {
        setLocked(value.toBool());
    }
}

// A first reading is the state, not a change; later readings that repeat the value
// are no event either.
void LogindSession::setActive(bool active)
{
    const bool changed = m_active.has_value() && *m_active != active;
    m_active = active;
    updateDictionary();
    if (changed) {
        m_hub.post(NotificationCenter::workspace,
                   active ? notification::sessionDidBecomeActive : notification::sessionDidResignActive);
    }
}

void LogindSession::setLocked(bool locked)
{
    const bool changed = m_locked.has_value() && *m_locked != locked;
    m_locked = locked;
    updateDictionary();
    if (changed) {
        m_hub.post(NotificationCenter::distributed,
                   locked ? notification::screenIsLocked : notification::screenIsUnlocked);
    }
}

void LogindSession::prepareForSleep(bool start)
{
    if (start == m_sleeping) {
        return;
    }
    m_sleeping = start;
    if (start) {
        m_hub.post(NotificationCenter::workspace, notification::willSleep);
        // The handlers have saved; logind may go on with the sleep.
        releaseInhibitor();
    } else {
        takeInhibitor();
        m_hub.post(NotificationCenter::workspace, notification::didWake);
    }
}

void LogindSession::takeInhibitor()
{
    if (m_inhibitor || m_sleeping) {
        return;
    }
    QDBusMessage inhibit = managerCall(QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << QStringLiteral("Brelo") << QStringLiteral("Saving the usage record")
            << QStringLiteral("delay");
    const std::uint64_t request = ++m_inhibitRequest;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(inhibit, callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        // The descriptor of a dropped answer closes with the reply.
        if (request == m_inhibitRequest && !m_sleeping && reply.isValid() && reply.value().isValid()) {
            m_inhibitor = reply.value();
        }
    });
}

void LogindSession::releaseInhibitor()
{
    ++m_inhibitRequest;
    m_inhibitor.reset();
}

} // namespace brelo
