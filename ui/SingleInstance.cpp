#include "ui/SingleInstance.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace brelo {
namespace {

constexpr int waitMilliseconds = 3000;
const QByteArray showRequest = QByteArrayLiteral("show\n");

QString baseName(const QString& appId)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/')) {
        return QString::fromLocal8Bit(runtime) + QLatin1Char('/') + appId;
    }
    return QDir::tempPath() + QLatin1Char('/') + appId + QLatin1Char('-') + QString::number(::getuid());
}

} // namespace

SingleInstance::SingleInstance(const QString& appId)
    : m_socket(baseName(appId) + QStringLiteral(".socket")),
      m_lock(QFile::encodeName(baseName(appId) + QStringLiteral(".lock")).toStdString())
{}

bool SingleInstance::handOver()
{
    // A lock that cannot be made at all (no runtime folder to write in) says nothing
    // about another instance: run rather than not at all.
    if (m_lock.tryLock() != InstanceLock::Outcome::held) {
        return false;
    }
    // The holder may still be starting: its socket comes up after its lock.
    const QDeadlineTimer deadline(waitMilliseconds);
    while (!askRunning() && !deadline.hasExpired()) {
        // The holder may also have ended meanwhile.
        if (m_lock.tryLock() != InstanceLock::Outcome::held) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

bool SingleInstance::askRunning()
{
    QLocalSocket socket;
    socket.connectToServer(m_socket);
    if (!socket.waitForConnected(waitMilliseconds)) {
        return false;
    }
    socket.write(showRequest);
    return socket.waitForBytesWritten(waitMilliseconds);
}

void SingleInstance::listen(std::function<void()> reopen)
{
    // A socket left by a process that died is in the way; the lock says nobody uses it.
    QLocalServer::removeServer(m_socket);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socket)) {
        return;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this, reopen] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QLocalSocket::readyRead, client, [client, reopen] {
                if (client->canReadLine() && client->readLine() == showRequest) {
                    reopen();
                }
                client->disconnectFromServer();
            });
        }
    });
}

} // namespace brelo
