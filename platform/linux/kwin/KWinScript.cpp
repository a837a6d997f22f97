#include "platform/linux/kwin/KWinScript.h"

#include "platform/linux/kwin/KWinScriptSource.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusReply>

#include <unistd.h>

#include <algorithm>

namespace brelo {
namespace {

const QString kwinService = QStringLiteral("org.kde.KWin");
const QString scriptingPath = QStringLiteral("/Scripting");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString scriptInterface = QStringLiteral("org.kde.kwin.Script");
const QString breloPath = QStringLiteral("/app/brelo/KWin");

// KWin answers within milliseconds; one that does not must not hold up the application.
constexpr int callTimeout = 1000;
// The script's poll is answered, empty, well before its own call times out (25 s).
constexpr int pollHoldMilliseconds = 10000;
// A script that has not reported by then is loaded again.
constexpr int retryMilliseconds = 5000;
// A window just shown may not be on screen when it is to be activated.
constexpr int activationAttempts = 20;
constexpr int activationInterval = 100;

bool isReply(const QDBusMessage& message)
{
    return message.type() == QDBusMessage::ReplyMessage;
}

// A unique bus name (":1.42"), the only thing put into the script.
bool isUniqueName(const QString& name)
{
    return name.size() > 1 && name.front() == QLatin1Char(':') &&
           std::all_of(name.begin() + 1, name.end(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.');
           });
}

} // namespace

KWinScript::KWinScript(QDBusConnection bus)
    : m_bus(std::move(bus)), m_watcher(kwinService, m_bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    m_pollHold.setSingleShot(true);
    connect(&m_pollHold, &QTimer::timeout, this, [this] { answerPoll(); });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_state == State::loading) {
            load();
        }
    });
    m_activation.setSingleShot(true);
    connect(&m_activation, &QTimer::timeout, this, [this] { retryActivation(); });
    m_registered = isUniqueName(m_bus.baseService()) &&
                   m_bus.registerObject(breloPath, this, QDBusConnection::ExportScriptableSlots);
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                detach();
                if (!owner.isEmpty()) {
                    attach(owner);
                }
            });
    if (QDBusConnectionInterface* daemon = m_bus.interface()) {
        const QDBusReply<QString> owner = daemon->serviceOwner(kwinService);
        if (owner.isValid() && !owner.value().isEmpty()) {
            attach(owner.value());
        }
    }
}

KWinScript::~KWinScript()
{
    if (!m_owner.isEmpty() && !m_plugin.isEmpty()) {
        QDBusMessage unload = call(scriptingPath, scriptingInterface, QStringLiteral("unloadScript"));
        unload << m_plugin;
        m_bus.call(unload, QDBus::Block, callTimeout);
    }
    if (m_registered) {
        m_bus.unregisterObject(breloPath);
    }
}

void KWinScript::attach(const QString& owner)
{
    ++m_generation;
    m_owner = owner;
    if (!m_registered) {
        setState(State::failed);
        return;
    }
    // One plug-in name per connection: a script of an earlier Brelo is left to its own end.
    m_plugin = QStringLiteral("brelo-") + m_bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('-'));
    setState(State::loading);
    load();
}

void KWinScript::detach()
{
    ++m_generation;
    m_retry.stop();
    m_activation.stop();
    m_pollHold.stop();
    m_poll.reset();
    m_file.reset();
    m_owner.clear();
    if (m_report) {
        m_report.reset();
        if (m_reported) {
            m_reported();
        }
    }
    setState(State::noKWin);
}

void KWinScript::load()
{
    // KWin reads the script from a file, which only this user may read.
    const QString folder =
        qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") ? QDir::tempPath() : qEnvironmentVariable("XDG_RUNTIME_DIR");
    m_file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/brelo-kwin-XXXXXX.js"));
    QByteArray source(kwinScriptSource);
    source.replace("@BRELO_SERVICE@", m_bus.baseService().toLatin1());
    if (!m_file->open() || m_file->write(source) != source.size() || !m_file->flush()) {
        setState(State::failed);
        return;
    }
    m_file->close();
    m_retry.start(retryMilliseconds);
    QDBusMessage unload = call(scriptingPath, scriptingInterface, QStringLiteral("unloadScript"));
    unload << m_plugin;
    send(unload, [this](const QDBusMessage&) {
        QDBusMessage loading = call(scriptingPath, scriptingInterface, QStringLiteral("loadScript"));
        loading << m_file->fileName() << m_plugin;
        send(loading, [this](const QDBusMessage& reply) {
            const int id = isReply(reply) && !reply.arguments().isEmpty() ? reply.arguments().constFirst().toInt() : -1;
            if (id < 0) {
                setState(State::failed);
                return;
            }
            run(id, true);
        });
    });
}

void KWinScript::run(int id, bool plasma6Path)
{
    // Plasma 6 puts each script at /Scripting/ScriptN, Plasma 5 at /N.
    const QString path = plasma6Path ? QStringLiteral("/Scripting/Script%1").arg(id) : QStringLiteral("/%1").arg(id);
    send(call(path, scriptInterface, QStringLiteral("run")), [this, id, plasma6Path](const QDBusMessage& reply) {
        if (isReply(reply)) {
            return;
        }
        if (plasma6Path) {
            run(id, false);
        } else {
            setState(State::failed);
        }
    });
}

bool KWinScript::fromKWin()
{
    return calledFromDBus() && !m_owner.isEmpty() && message().service() == m_owner;
}

void KWinScript::Windows(const QString& json)
{
    if (!fromKWin()) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only KWin reports windows"));
        return;
    }
    auto report = kwinReportFrom(json.toStdString());
    if (!report) {
        return;
    }
    // KWin has read the script by now.
    m_file.reset();
    m_retry.stop();
    if (report != m_report) {
        m_report = std::move(report);
        if (m_reported) {
            m_reported();
        }
    }
    setState(State::ready);
}

QString KWinScript::Next()
{
    if (!fromKWin()) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only KWin polls"));
        return {};
    }
    // A second poll replaces the first, which is let go empty.
    if (m_poll) {
        m_bus.send(m_poll->createReply(QStringLiteral("{}")));
    }
    setDelayedReply(true);
    m_poll = message();
    if (!m_minimize.empty() || m_activate) {
        answerPoll();
    } else {
        m_pollHold.start(pollHoldMilliseconds);
    }
    return {};
}

void KWinScript::answerPoll()
{
    if (!m_poll) {
        return;
    }
    QJsonObject request;
    if (!m_minimize.empty()) {
        QJsonArray ids;
        for (const auto& id : m_minimize) {
            ids.append(QString::fromStdString(id));
        }
        request.insert(QStringLiteral("minimize"), ids);
    }
    if (m_activate) {
        request.insert(QStringLiteral("activate"), static_cast<qint64>(::getpid()));
    }
    m_minimize.clear();
    m_activate = false;
    m_pollHold.stop();
    m_bus.send(m_poll->createReply(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))));
    m_poll.reset();
}

void KWinScript::minimize(const std::vector<std::string>& ids)
{
    if (m_state != State::ready || ids.empty()) {
        return;
    }
    m_minimize.insert(m_minimize.end(), ids.begin(), ids.end());
    answerPoll();
}

void KWinScript::activateOwn()
{
    if (m_state != State::ready) {
        return;
    }
    m_activationsLeft = activationAttempts;
    m_activate = true;
    answerPoll();
    m_activation.start(activationInterval);
}

void KWinScript::retryActivation()
{
    if (m_state != State::ready || !m_report || --m_activationsLeft <= 0) {
        return;
    }
    const auto& windows = m_report->windows;
    const bool ownActive = std::any_of(windows.begin(), windows.end(), [this](const KWinWindow& window) {
        return window.id == m_report->active && window.pid == ::getpid();
    });
    if (!ownActive) {
        m_activate = true;
        answerPoll();
        m_activation.start(activationInterval);
    }
}

void KWinScript::setState(State state)
{
    if (state != m_state) {
        m_state = state;
        if (m_stateChanged) {
            m_stateChanged();
        }
    }
}

QDBusMessage KWinScript::call(const QString& path, const QString& interface, const QString& method) const
{
    return QDBusMessage::createMethodCall(m_owner, path, interface, method);
}

void KWinScript::send(const QDBusMessage& message, std::function<void(const QDBusMessage&)> done)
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
