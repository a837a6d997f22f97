#include "platform/linux/gnome/GnomeShell.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusVariant>

namespace brelo {
namespace {

const QString shellService = QStringLiteral("org.gnome.Shell");
const QString shellPath = QStringLiteral("/org/gnome/Shell");
const QString extensionsInterface = QStringLiteral("org.gnome.Shell.Extensions");
const QString breloPath = QStringLiteral("/app/brelo/Shell");
const QString breloInterface = QStringLiteral("app.brelo.Shell");

// The shell answers within milliseconds; one that does not must not hold up the
// application for long.
constexpr int callTimeout = 1000;
// A registration refused because another client holds it (an instance that is ending)
// or because the extension is still coming up is tried again after this long.
constexpr int retryMilliseconds = 2000;
// A window just shown may not be on screen when it is to be activated.
constexpr int activationAttempts = 20;
constexpr int activationInterval = 100;

// The extension's states, as org.gnome.Shell.Extensions reports them.
enum ExtensionState {
    enabled = 1,
    disabled = 2,
    downloading = 5,
    initialized = 6,
    disabling = 7,
    enabling = 8,
};

bool isReply(const QDBusMessage& message)
{
    return message.type() == QDBusMessage::ReplyMessage;
}

} // namespace

const char* GnomeShell::extensionFor(const QString& shellVersion)
{
    bool number = false;
    const int major = shellVersion.section(QLatin1Char('.'), 0, 0).toInt(&number);
    return number && major < 45 ? scriptExtension : moduleExtension;
}

GnomeShell::GnomeShell(QDBusConnection bus)
    : m_bus(std::move(bus)), m_watcher(shellService, m_bus, QDBusServiceWatcher::WatchForOwnerChange), m_idle(m_bus)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_state == State::connecting) {
            registerClient();
        }
    });
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                detach();
                if (!owner.isEmpty()) {
                    attach(owner);
                }
            });
    if (QDBusConnectionInterface* daemon = m_bus.interface()) {
        const QDBusReply<QString> owner = daemon->serviceOwner(shellService);
        if (owner.isValid() && !owner.value().isEmpty()) {
            attach(owner.value());
        }
    }
}

GnomeShell::~GnomeShell() = default;

void GnomeShell::attach(const QString& owner)
{
    ++m_generation;
    m_owner = owner;
    m_idle.attach(m_owner);
    // Subscribe first, so that no change between the reading and the subscription is lost.
    m_bus.connect(m_owner, shellPath, extensionsInterface, QStringLiteral("ExtensionStateChanged"), this,
                  SLOT(extensionStateChanged(QString, QVariantMap)));
    m_bus.connect(m_owner, breloPath, breloInterface, QStringLiteral("FrontChanged"), this,
                  SLOT(frontChanged(QVariantMap)));
    setState(State::connecting);
    QDBusMessage version = call(shellPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    version << shellService << QStringLiteral("ShellVersion");
    send(version, [this](const QDBusMessage& reply) {
        const QString text = isReply(reply) && !reply.arguments().isEmpty()
                                 ? reply.arguments().constFirst().value<QDBusVariant>().variant().toString()
                                 : QString();
        m_uuid = QString::fromLatin1(extensionFor(text));
        readExtension();
    });
}

void GnomeShell::detach()
{
    ++m_generation;
    m_retry.stop();
    m_idle.detach();
    if (!m_owner.isEmpty()) {
        m_bus.disconnect(m_owner, shellPath, extensionsInterface, QStringLiteral("ExtensionStateChanged"), this,
                         SLOT(extensionStateChanged(QString, QVariantMap)));
        m_bus.disconnect(m_owner, breloPath, breloInterface, QStringLiteral("FrontChanged"), this,
                         SLOT(frontChanged(QVariantMap)));
        m_owner.clear();
    }
    setFront(std::nullopt);
    setState(State::noShell);
}

void GnomeShell::readExtension()
{
    QDBusMessage info = call(shellPath, extensionsInterface, QStringLiteral("GetExtensionInfo"));
    info << m_uuid;
    send(info, [this](const QDBusMessage& reply) {
        takeExtensionState(isReply(reply) && !reply.arguments().isEmpty()
                               ? qdbus_cast<QVariantMap>(reply.arguments().constFirst())
                               : QVariantMap());
    });
}

void GnomeShell::extensionStateChanged(const QString& uuid, const QVariantMap& info)
{
    if (uuid == m_uuid && !m_owner.isEmpty()) {
        takeExtensionState(info);
    }
}

void GnomeShell::takeExtensionState(const QVariantMap& info)
{
    m_retry.stop();
    const QVariant value = info.value(QStringLiteral("state"));
    const int state = value.metaType().id() == QMetaType::Double ? static_cast<int>(value.toDouble()) : 0;
    if (state != enabled) {
        setFront(std::nullopt);
    }
    switch (state) {
    case enabled:
        setState(State::connecting);
        registerClient();
        return;
    case disabled:
    case initialized: {
        // Installed but off, also when switched off while Brelo runs.
        setState(State::connecting);
        QDBusMessage enable = call(shellPath, extensionsInterface, QStringLiteral("EnableExtension"));
        enable << m_uuid;
        send(enable, [this](const QDBusMessage& reply) {
            if (!isReply(reply) || reply.arguments().isEmpty() || !reply.arguments().constFirst().toBool()) {
                setState(State::extensionMissing);
            }
        });
        return;
    }
    case downloading:
    case disabling:
    case enabling:
        // A change is under way; its end is announced.
        setState(State::connecting);
        return;
    default:
        setState(State::extensionMissing);
        return;
    }
}

void GnomeShell::registerClient()
{
    send(call(breloPath, breloInterface, QStringLiteral("Register")), [this](const QDBusMessage& reply) {
        if (isReply(reply) && !reply.arguments().isEmpty() && reply.arguments().constFirst().toUInt() >= 1) {
            readFront();
            return;
        }
        m_retry.start(retryMilliseconds);
    });
}

void GnomeShell::readFront()
{
    send(call(breloPath, breloInterface, QStringLiteral("Front")), [this](const QDBusMessage& reply) {
        if (!isReply(reply) || reply.arguments().isEmpty()) {
            m_retry.start(retryMilliseconds);
            return;
        }
        setFront(shellWindowFrom(qdbus_cast<QVariantMap>(reply.arguments().constFirst())));
        setState(State::ready);
    });
}

void GnomeShell::frontChanged(const QVariantMap& description)
{
    if (m_state == State::ready) {
        setFront(shellWindowFrom(description));
    }
}

std::optional<std::vector<ShellWindow>> GnomeShell::windows()
{
    if (m_state != State::ready) {
        return std::nullopt;
    }
    const QDBusMessage reply =
        m_bus.call(call(breloPath, breloInterface, QStringLiteral("Windows")), QDBus::Block, callTimeout);
    if (!isReply(reply) || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("aa{sv}")) {
        return std::nullopt;
    }
    std::vector<ShellWindow> result;
    argument.beginArray();
    while (!argument.atEnd()) {
        QVariantMap description;
        argument >> description;
        if (auto window = shellWindowFrom(description)) {
            result.push_back(std::move(*window));
        }
    }
    argument.endArray();
    return result;
}

void GnomeShell::minimize(const std::vector<std::uint64_t>& ids)
{
    if (m_state != State::ready || ids.empty()) {
        return;
    }
    QDBusArgument list;
    list.beginArray(QMetaType::fromType<qulonglong>());
    for (std::uint64_t id : ids) {
        list << static_cast<qulonglong>(id);
    }
    list.endArray();
    QDBusMessage message = call(breloPath, breloInterface, QStringLiteral("Minimize"));
    message << QVariant::fromValue(list);
    send(message, [](const QDBusMessage&) {});
}

void GnomeShell::activateOwn()
{
    activateOwn(activationAttempts);
}

void GnomeShell::activateOwn(int attemptsLeft)
{
    if (m_state != State::ready) {
        return;
    }
    send(call(breloPath, breloInterface, QStringLiteral("ActivateOwn")),
         [this, attemptsLeft](const QDBusMessage& reply) {
             const bool activated =
                 isReply(reply) && !reply.arguments().isEmpty() && reply.arguments().constFirst().toBool();
             if (!activated && isReply(reply) && attemptsLeft > 1) {
                 const std::uint64_t generation = m_generation;
                 QTimer::singleShot(activationInterval, this, [this, generation, attemptsLeft] {
                     if (generation == m_generation) {
                         activateOwn(attemptsLeft - 1);
                     }
                 });
             }
         });
}

void GnomeShell::setState(State state)
{
    if (state != m_state) {
        m_state = state;
        if (m_stateChanged) {
            m_stateChanged();
        }
    }
}

void GnomeShell::setFront(std::optional<ShellWindow> front)
{
    if (front != m_front) {
        m_front = std::move(front);
        if (m_frontChanged) {
            m_frontChanged();
        }
    }
}

QDBusMessage GnomeShell::call(const QString& path, const QString& interface, const QString& method) const
{
    return QDBusMessage::createMethodCall(m_owner, path, interface, method);
}

void GnomeShell::send(const QDBusMessage& message, std::function<void(const QDBusMessage&)> done)
{
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, callTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation = m_generation, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (generation == m_generation) {
                    done(finished->reply());
                }
            });
}

} // namespace brelo
