#include "ui/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <unistd.h>

namespace brelo {
namespace {

constexpr int waitMilliseconds = 3000;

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
    : m_socketFile(QFile::encodeName(baseName(appId) + QStringLiteral(".socket")).toStdString()),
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
    while (!InstanceSocket::ask(m_socketFile, std::chrono::milliseconds(waitMilliseconds)) && !deadline.hasExpired()) {
        // The holder may also have ended meanwhile.
        if (m_lock.tryLock() != InstanceLock::Outcome::held) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

void SingleInstance::listen(std::function<void()> reopen)
{
    m_socket = std::make_unique<InstanceSocket>(m_socketFile);
    // Without the socket Brelo still runs; a later launch then waits and ends.
    if (!m_socket->listen(std::move(reopen))) {
        m_socket.reset();
    }
}

} // namespace brelo
